// The checker's findings in the three forms it writes them in: the lines editors read, the JSON
// document and the SARIF log, each read back here as its readers would read it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "check/diagnostics.h"
#include "platform/fake_console.h"
#include "platform/path.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;
using test_support::U8;

// A JSON value as a reader of the reports gets it.
struct Json {
  using Object = std::map<std::string, Json>;
  using Array = std::vector<Json>;
  std::variant<std::nullptr_t, bool, int64_t, std::string, std::shared_ptr<Array>,
               std::shared_ptr<Object>>
      value;

  // Arrays and objects sit behind shared_ptr so the variant can hold the type it is part of;
  // copying a Json shares its members rather than copying them.
  bool IsObject() const { return std::holds_alternative<std::shared_ptr<Object>>(value); }
  bool IsArray() const { return std::holds_alternative<std::shared_ptr<Array>>(value); }
  bool IsString() const { return std::holds_alternative<std::string>(value); }
  bool IsInteger() const { return std::holds_alternative<int64_t>(value); }
  bool IsBool() const { return std::holds_alternative<bool>(value); }
  // These use std::get, which throws std::bad_variant_access when another alternative is held; the
  // null that operator[] returns on a miss therefore throws here instead of failing softly.
  const Object& Members() const { return *std::get<std::shared_ptr<Object>>(value); }
  const Array& Items() const { return *std::get<std::shared_ptr<Array>>(value); }
  const std::string& String() const { return std::get<std::string>(value); }
  int64_t Integer() const { return std::get<int64_t>(value); }
  // Checks IsObject first, so a non-object gives false instead of throwing.
  bool Has(const std::string& key) const { return IsObject() && Members().count(key) != 0; }
  // A member that must be there: a missing one fails the test and reads as null.
  const Json& operator[](const std::string& key) const {
    // A function-level static, so the reference handed back on a miss stays valid after the call
    // returns.
    static const Json kNull{nullptr};
    if (!IsObject()) {
      ADD_FAILURE() << "not an object, looking for " << key;
      return kNull;
    }
    const auto found = Members().find(key);
    if (found == Members().end()) {
      ADD_FAILURE() << "no member " << key;
      return kNull;
    }
    return found->second;
  }
};

// A strict reader of JSON text (RFC 8259, integers only, which is all the reports hold): the
// whole text must be one value. Sets ok to false on anything else.
class JsonReader {
 public:
  // Holds a view only: the text passed in must outlive the reader, as the temporary reader in
  // Parse does.
  explicit JsonReader(std::string_view text) : text_(text) {}

  // One value, then trailing blanks, then the end of the text: "1 2" stops with at_ on the '2', so
  // ok comes out false even though a value was read.
  Json Read(bool* ok) {
    Json value = Value();
    Blanks();
    *ok = ok_ && at_ == text_.size();
    return value;
  }

 private:
  // Only the four whitespace characters that JSON allows are skipped.
  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  // Skips blanks before the character, never after it.
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Compares raw text with no blank skipping; substr clamps at the end, so a cut-off "tru" just
  // fails to match.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // Moving at_ to the end makes every caller's Take and Blanks see the end at once, so one failure
  // unwinds the whole parse to null.
  Json Fail() {
    ok_ = false;
    at_ = text_.size();
    return {nullptr};
  }
  // Chooses the kind of value from its first non-blank character.
  Json Value() {
    Blanks();
    if (at_ == text_.size()) return Fail();
    const char c = text_[at_];
    if (c == '{') return ObjectValue();
    if (c == '[') return ArrayValue();
    if (c == '"') {
      std::string s;
      if (!StringValue(&s)) return Fail();
      return {s};
    }
    if (Word("true")) return {true};
    if (Word("false")) return {false};
    if (Word("null")) return {nullptr};
    // An optional minus and then digits only: "1.5" stops at the '.', and the caller then fails on
    // the leftover text.
    if (c == '-' || (c >= '0' && c <= '9')) {
      const size_t start = at_;
      if (c == '-') ++at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return {static_cast<int64_t>(std::stoll(std::string(text_.substr(start, at_ - start))))};
    }
    return Fail();
  }
  Json ObjectValue() {
    // Steps past the '{' that Value saw.
    ++at_;
    auto members = std::make_shared<Json::Object>();
    if (Take('}')) return {members};
    do {
      // StringValue skips no blanks of its own, so they are skipped here; Take then allows blanks
      // before the colon.
      Blanks();
      std::string key;
      if (!StringValue(&key) || !Take(':')) return Fail();
      // A key given twice is a writer's slip that readers resolve differently.
      if (!members->emplace(key, Value()).second) return Fail();
    } while (Take(','));
    if (!Take('}')) return Fail();
    return {members};
  }
  // Works like ObjectValue: "[1,]" fails because Value finds ']' where an item must be.
  Json ArrayValue() {
    ++at_;
    auto items = std::make_shared<Json::Array>();
    if (Take(']')) return {items};
    do {
      items->push_back(Value());
    } while (Take(','));
    if (!Take(']')) return Fail();
    return {items};
  }
  // Reads exactly four characters as one UTF-16 code unit.
  bool Hex4(uint32_t* unit) {
    if (at_ + 4 > text_.size()) return false;
    *unit = static_cast<uint32_t>(std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16));
    at_ += 4;
    return true;
  }
  bool StringValue(std::string* out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    std::u16string escaped;
    // Converts and empties the pending units; it runs before each raw byte so the order of the
    // characters is kept.
    const auto flush = [&] {
      *out += U8(escaped);
      escaped.clear();
    };
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') {
        flush();
        return true;
      }
      // The cast keeps UTF-8 bytes of 0x80 and above, negative as signed char, from being taken
      // for control characters, which JSON forbids unescaped.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        flush();
        *out += c;
        continue;
      }
      // A backslash as the very last byte leaves the string unclosed.
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      uint32_t unit = 0;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          unit = static_cast<uint32_t>(e);
          break;
        case 'n':
          unit = '\n';
          break;
        case 'r':
          unit = '\r';
          break;
        case 't':
          unit = '\t';
          break;
        case 'b':
          unit = '\b';
          break;
        case 'f':
          unit = '\f';
          break;
        case 'u':
          if (!Hex4(&unit)) return false;
          break;
        default:
          return false;
      }
      escaped += static_cast<char16_t>(unit);
    }
    // The text ended before a closing quote.
    return false;
  }

  std::string_view text_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Fails the test when the text is not exactly one value, but still returns what was read, so the
// checks that follow run and report too.
Json Parse(const std::string& text) {
  bool ok = false;
  Json value = JsonReader(text).Read(&ok);
  EXPECT_TRUE(ok) << "not one JSON value:\n" << text;
  return value;
}

// Findings of every shape: two files, lines out of order, a repeat, a file as a whole, texts
// that JSON must escape and characters beyond ASCII.
Diagnostics Sample() {
  Diagnostics d;
  d.Add(Rule::kKeyNotFound, P(u"P/a.patch"), 9, 3,
        u"Replace: no line of 'd.txt' has the key '3;9': the line changes nothing");
  d.Add(Rule::kScriptNotFound, P(u"P/a.patch"), 7, 1,
        u"Insert: no line of 'd.txt' has the script number '\u00e9'");
  // This Add takes no column; the text form below shows such a finding at column 1.
  d.Add(Rule::kRecordingUnused, P(u"P/voices/1-2.7@Add.wav"), 0, u"no line uses this recording");
  d.Add(Rule::kUnknownKeyword, P(u"P/a.patch"), 9, 1,
        u"'[x\"\\\t\u0001]' is not a keyword: \U0001F600");
  d.Add(Rule::kScriptNotFound, P(u"P/a.patch"), 7, 1,
        u"Insert: no line of 'd.txt' has the script number '\u00e9'");
  return d;
}

TEST(CheckReport, TheTextFormGivesPlaceKindTextAndRuleALineEachInOrder) {
  FakeConsole console;
  WriteText(Sample(), console);
  const std::string a = U8(P(u"P/a.patch"));
  // Expected order is file, then line, then column: 7:1, 9:1, 9:3, then the recording. The summary
  // counts the unique findings only: 1 error, not the 2 that were added.
  EXPECT_EQ(console.Output(),
            a +
                ":7:1: error: Insert: no line of 'd.txt' has the script number '\xC3\xA9' "
                "[script-not-found]\n" +
                // The control character would garble a terminal's line: written as an escape.
                a + ":9:1: warning: '[x\"\\\t\\x01]' is not a keyword: \xF0\x9F\x98\x80 " +
                "[unknown-keyword]\n" + a +
                ":9:3: warning: Replace: no line of 'd.txt' has the key '3;9': the line changes "
                "nothing [key-not-found]\n" +
                U8(P(u"P/voices/1-2.7@Add.wav")) +
                ":0:1: warning: no line uses this recording [recording-unused]\n"
                "1 error, 3 warnings\n");
}

TEST(CheckReport, TheJsonFormReadsBackFindingForFinding) {
  const Diagnostics diagnostics = Sample();
  const Json report = Parse(JsonReport(diagnostics));
  // The member is written only when a failure text is passed.
  EXPECT_FALSE(report.Has("failure"));
  EXPECT_EQ(report["errors"].Integer(), 1);
  EXPECT_EQ(report["warnings"].Integer(), 3);
  // Unique() gives the findings in the order the report writes them, so the i-th entry of the
  // array matches the i-th of this list.
  const std::vector<const Diagnostic*> unique = diagnostics.Unique();
  const Json::Array& findings = report["findings"].Items();
  ASSERT_EQ(findings.size(), unique.size());
  for (size_t i = 0; i < findings.size(); ++i) {
    const Json& f = findings[i];
    // Exactly six members: a reader finds nothing beyond those checked below.
    EXPECT_EQ(f.Members().size(), 6u);
    EXPECT_EQ(f["file"].String(), U8(unique[i]->file));
    EXPECT_EQ(f["line"].Integer(), unique[i]->line);
    EXPECT_EQ(f["column"].Integer(), unique[i]->column);
    EXPECT_EQ(f["kind"].String(),
              unique[i]->severity == Diagnostic::Severity::kError ? "error" : "warning");
    EXPECT_EQ(f["rule"].String(), RuleOf(unique[i]->rule).id);
    // Quotes, backslashes, control characters and characters beyond ASCII come back as they
    // were.
    EXPECT_EQ(f["text"].String(), U8(unique[i]->text));
  }
}

TEST(CheckReport, TheJsonFormOfASmallCaseIsExactlySo) {
  Diagnostics d;
  d.Add(Rule::kLineTooShort, u"a.patch", 4, 2, u"x\u00e9\"");
  // The layout is exact: two-space indents, the members in a fixed order, é written as raw UTF-8
  // bytes and only the quote escaped.
  EXPECT_EQ(JsonReport(d),
            "{\n"
            "  \"findings\": [\n"
            "    {\n"
            "      \"file\": \"a.patch\",\n"
            "      \"line\": 4,\n"
            "      \"column\": 2,\n"
            "      \"kind\": \"warning\",\n"
            "      \"rule\": \"line-too-short\",\n"
            "      \"text\": \"x\xC3\xA9\\\"\"\n"
            "    }\n"
            "  ],\n"
            "  \"errors\": 0,\n"
            "  \"warnings\": 1\n"
            "}\n");
  // The failure comes first, and an empty list of findings is still written, as [].
  EXPECT_EQ(JsonReport(Diagnostics(), u"cannot read the folder 'G'"),
            "{\n  \"failure\": \"cannot read the folder 'G'\",\n  \"findings\": [],\n"
            "  \"errors\": 0,\n  \"warnings\": 0\n}\n");
}

// The parts of SARIF 2.1.0 the checker writes, with the properties its schema requires and
// their types: a reader that checks them gets every one it needs.
void ExpectSarifShape(const Json& log) {
  EXPECT_EQ(log["version"].String(), "2.1.0");
  EXPECT_TRUE(log["$schema"].String().starts_with("https://"));
  ASSERT_EQ(log["runs"].Items().size(), 1u);
  const Json& run = log["runs"].Items()[0];
  const Json& driver = run["tool"]["driver"];
  EXPECT_EQ(driver["name"].String(), "tavrocheck");
  // Columns count code points, the same count that Characters is tested for below.
  EXPECT_EQ(run["columnKind"].String(), "unicodeCodePoints");
  ASSERT_TRUE(run["invocations"].IsArray());
  for (const Json& invocation : run["invocations"].Items()) {
    EXPECT_TRUE(invocation["executionSuccessful"].IsBool());
  }
  // Collects the rule ids, failing on a repeat, so that each result's ruleId can be checked
  // against them.
  std::set<std::string> ids;
  for (const Json& rule : driver["rules"].Items()) {
    EXPECT_TRUE(ids.insert(rule["id"].String()).second) << rule["id"].String();
    EXPECT_FALSE(rule["shortDescription"]["text"].String().empty());
    const std::string level = rule["defaultConfiguration"]["level"].String();
    EXPECT_TRUE(level == "error" || level == "warning" || level == "note") << level;
  }
  for (const Json& result : run["results"].Items()) {
    const std::string id = result["ruleId"].String();
    EXPECT_TRUE(ids.count(id) != 0) << id;
    // The index must lie inside the rules array and point at the rule with the same id.
    const int64_t index = result["ruleIndex"].Integer();
    ASSERT_GE(index, 0);
    ASSERT_LT(static_cast<size_t>(index), driver["rules"].Items().size());
    EXPECT_EQ(driver["rules"].Items()[static_cast<size_t>(index)]["id"].String(), id);
    const std::string level = result["level"].String();
    EXPECT_TRUE(level == "error" || level == "warning" || level == "note") << level;
    EXPECT_TRUE(result["message"]["text"].IsString());
    ASSERT_EQ(result["locations"].Items().size(), 1u);
    const Json& physical = result["locations"].Items()[0]["physicalLocation"];
    EXPECT_TRUE(physical["artifactLocation"]["uri"].IsString());
    // Code-scanning services take a result only with a line to show it at.
    EXPECT_GE(physical["region"]["startLine"].Integer(), 1);
    // startColumn may be left out, but when present it is 1 or more.
    if (physical["region"].Has("startColumn")) {
      EXPECT_GE(physical["region"]["startColumn"].Integer(), 1);
    }
  }
}

TEST(CheckReport, TheSarifLogHasEveryRuleAndEachFindingAtItsPlace) {
  const Diagnostics diagnostics = Sample();
  // Both folders are relative, so the log states no base folder for them.
  const Json log = Parse(SarifReport(diagnostics, {P(u"P"), P(u"G")}));
  ExpectSarifShape(log);
  const Json& run = log["runs"].Items()[0];
  const Json::Array& rules = run["tool"]["driver"]["rules"].Items();
  // The rules are listed in the order of AllRules, so a rule's ruleIndex is its place in that
  // table.
  ASSERT_EQ(rules.size(), AllRules().size());
  for (size_t i = 0; i < rules.size(); ++i) EXPECT_EQ(rules[i]["id"].String(), AllRules()[i].id);
  // Json has no accessor for bools, so the variant is read directly.
  EXPECT_EQ(std::get<bool>(run["invocations"].Items()[0]["executionSuccessful"].value), true);
  // Relative folders: where they lie is the reader's to know.
  EXPECT_FALSE(run.Has("originalUriBaseIds"));

  const std::vector<const Diagnostic*> unique = diagnostics.Unique();
  const Json::Array& results = run["results"].Items();
  ASSERT_EQ(results.size(), unique.size());
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i]["ruleId"].String(), RuleOf(unique[i]->rule).id);
    EXPECT_EQ(results[i]["message"]["text"].String(), U8(unique[i]->text));
  }
  const auto location = [&](size_t i) -> const Json& {
    return results[i]["locations"].Items()[0]["physicalLocation"];
  };
  EXPECT_EQ(location(0)["artifactLocation"]["uri"].String(), "a.patch");
  EXPECT_EQ(location(0)["artifactLocation"]["uriBaseId"].String(), "PATCHDIR");
  EXPECT_EQ(location(0)["region"]["startLine"].Integer(), 7);
  EXPECT_EQ(location(2)["region"]["startColumn"].Integer(), 3);
  EXPECT_EQ(results[0]["level"].String(), "error");
  EXPECT_EQ(results[1]["level"].String(), "warning");
  // A file as a whole is shown at its first line, the whole of it.
  EXPECT_EQ(location(3)["artifactLocation"]["uri"].String(), "voices/1-2.7@Add.wav");
  EXPECT_EQ(location(3)["region"]["startLine"].Integer(), 1);
  EXPECT_FALSE(location(3)["region"].Has("startColumn"));
}

TEST(CheckReport, ASarifLogOfARunThatCheckedNothingSaysWhy) {
  // A patch folder with no game folder, plus the text of why nothing was checked.
  const Json log = Parse(SarifReport(Diagnostics(), {P(u"P"), std::nullopt}, u"cannot read 'P'"));
  ExpectSarifShape(log);
  const Json& run = log["runs"].Items()[0];
  EXPECT_TRUE(run["results"].Items().empty());
  const Json& invocation = run["invocations"].Items()[0];
  EXPECT_EQ(std::get<bool>(invocation["executionSuccessful"].value), false);
  const Json& notification = invocation["toolExecutionNotifications"].Items()[0];
  EXPECT_EQ(notification["level"].String(), "error");
  EXPECT_EQ(notification["message"]["text"].String(), "cannot read 'P'");
}

TEST(CheckReport, ArtifactsAreNamedBelowTheirFolderAsUriReferences) {
  const std::u16string sep(kSeparator);
  const struct {
    std::u16string file;
    CheckedFolders folders;
    std::string uri;
    std::string base;
  } cases[] = {
      {P(u"P/a.patch"), {P(u"P"), P(u"G")}, "a.patch", "PATCHDIR"},
      {P(u"P/chapter 2/d\u00e9j\u00e0.patch"),
       {P(u"P"), P(u"G")},
       "chapter%202/d%C3%A9j%C3%A0.patch",
       "PATCHDIR"},
      {P(u"P/100%#?:;.patch"), {P(u"P"), P(u"G")}, "100%25%23%3F%3A%3B.patch", "PATCHDIR"},
      {P(u"P/3-2.7@Add.wav"), {P(u"P"), std::nullopt}, "3-2.7@Add.wav", "PATCHDIR"},
      // The patch folder itself, as a folder reference.
      {P(u"P"), {P(u"P"), P(u"G")}, "./", "PATCHDIR"},
      // Given with a separator at its end, the paths below it hold two.
      {P(u"G/audio/") + sep + u"1-2.wav", {P(u"G/audio/"), P(u"G")}, "1-2.wav", "PATCHDIR"},
      // The game folder's files, such as the record of applied sets.
      {P(u"G/.tavropatch/applied.txt"), {P(u"P"), P(u"G")}, ".tavropatch/applied.txt", "GAMEDIR"},
      // A folder whose name starts like the patch folder's is another folder.
      {P(u"Pa/x.patch"), {P(u"P"), std::nullopt}, "Pa/x.patch", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.file));
    // Characters outside the URI-safe set are percent-encoded from their UTF-8 bytes, so é becomes
    // %C3%A9 and a space %20, while '@', '-' and '.' stay as they are. A path under neither folder
    // keeps its relative form with an empty base.
    const ArtifactUri uri = ArtifactUriOf(c.file, c.folders);
    EXPECT_EQ(uri.uri, c.uri);
    EXPECT_EQ(std::string(uri.base), c.base);
  }
}

TEST(CheckReport, AnAbsoluteFolderIsAFileUriAndARelativeOneNone) {
  if constexpr (kPathSeparator == u'\\') {
    EXPECT_EQ(FolderUri(u"C:\\Games\\Die Fahrt"), "file:///C:/Games/Die%20Fahrt/");
    EXPECT_EQ(FolderUri(u"\\\\server\\share\\patch\\"), "file://server/share/patch/");
    EXPECT_EQ(FolderUri(u"\\\\?\\C:\\patch"), "");
    EXPECT_EQ(FolderUri(u"\\patch"), "");  // on the current drive
  } else {
    EXPECT_EQ(FolderUri(u"/home/a/die Fahrt"), "file:///home/a/die%20Fahrt/");
    EXPECT_EQ(FolderUri(u"/srv/patch/"), "file:///srv/patch/");
    EXPECT_EQ(FolderUri(u"/srv/caf\u00e9"), "file:///srv/caf%C3%A9/");
    EXPECT_EQ(FolderUri(u"back\\slash"), "");
  }
  EXPECT_EQ(FolderUri(u"patch"), "");
  EXPECT_EQ(FolderUri(u""), "");

  const std::u16string patch = kPathSeparator == u'\\' ? u"C:\\p" : u"/p";
  Diagnostics d;
  d.Add(Rule::kNotUtf8, patch + std::u16string(kSeparator) + u"a.patch", 2, u"x");
  // An absolute patch folder and a relative game folder: only PATCHDIR gets a base URI.
  const Json log = Parse(SarifReport(d, {patch, u"game"}));
  const Json& bases = log["runs"].Items()[0]["originalUriBaseIds"];
  EXPECT_EQ(bases.Members().size(), 1u);
  EXPECT_EQ(bases["PATCHDIR"]["uri"].String(),
            kPathSeparator == u'\\' ? "file:///C:/p/" : "file:///p/");
}

// Each code point counts as one. A high surrogate followed by a low one is a single character,
// while {DC00, D800} is two because the low one comes first.
TEST(CheckReport, ColumnsCountCharactersNotUnits) {
  const struct {
    std::u16string text;
    uint32_t characters;
  } cases[] = {
      {u"", 0},
      {u"abc", 3},
      {u"\u00e9t\u00e9", 3},
      {u"\U0001F600", 1},  // a surrogate pair
      {u"a\U0001F600b", 3},
      {std::u16string(1, char16_t{0xD800}), 1},  // unpaired: one each
      {std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, 2},
      {std::u16string{char16_t{0xD800}, u'x'}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(Characters(c.text), c.characters);
}

TEST(CheckReport, EveryRuleHasAKebabCaseIdOfItsOwn) {
  std::set<std::string_view> ids;
  // AllRules is indexed by the Rule value, and RuleOf returns a reference into that same table.
  for (size_t i = 0; i < AllRules().size(); ++i) {
    const RuleInfo& rule = AllRules()[i];
    SCOPED_TRACE(std::string(rule.id));
    EXPECT_EQ(static_cast<size_t>(rule.rule), i);
    EXPECT_EQ(&RuleOf(rule.rule), &rule);
    EXPECT_TRUE(ids.insert(rule.id).second);
    EXPECT_FALSE(rule.id.empty());
    // Ids hold only lowercase letters, digits and single hyphens, with no hyphen at either end.
    EXPECT_EQ(rule.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"),
              std::string_view::npos);
    EXPECT_NE(rule.id.front(), '-');
    EXPECT_NE(rule.id.back(), '-');
    EXPECT_EQ(rule.id.find("--"), std::string_view::npos);
    EXPECT_TRUE(rule.summary.ends_with("."));
  }
  // A finding takes the severity of its rule.
  Diagnostics d;
  // The severity is looked up from the rule: no-patch-files is an error and not-utf8 a warning,
  // and the counts follow from that.
  d.Add(Rule::kNoPatchFiles, u"P", 0, u"x");
  d.Add(Rule::kNotUtf8, u"P", 0, u"y");
  EXPECT_EQ(d.All()[0].severity, Diagnostic::Severity::kError);
  EXPECT_EQ(d.All()[1].severity, Diagnostic::Severity::kWarning);
  EXPECT_EQ(d.Errors(), 1u);
  EXPECT_EQ(d.Warnings(), 1u);
}

}  // namespace
}  // namespace tavro
