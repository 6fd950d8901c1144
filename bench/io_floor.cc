// The I/O a patch run cannot avoid on one game file, with direct system calls: read the file
// once and write it twice the way the tool writes every file (a temporary file flushed to
// disk, renamed over the target, the folder flushed). Set beside the plain floor (tee), it
// shows what that durability costs.
//
//   tavro_bench_io_floor FILE OUT1 OUT2
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>

namespace {

bool WriteDurably(const std::string& bytes, const std::string& target) {
  const std::string temporary = target + ".tavro-tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // In pieces of 1 MiB, as the tool's writer hands them over.
  for (size_t done = 0; done < bytes.size();) {
    const size_t piece = std::min(bytes.size() - done, size_t{1} << 20);
    const ssize_t n = write(fd, bytes.data() + done, piece);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  bool ok = fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tavro_bench_io_floor FILE OUT1 OUT2\n";
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat st;
  if (fstat(fd, &st) != 0) return 1;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return 1;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return WriteDurably(bytes, argv[2]) && WriteDurably(bytes, argv[3]) ? 0 : 1;
}
