# The source lists, named once: the root CMakeLists.txt builds the tool, the tests and the
# benchmarks from them, tests/fuzz/CMakeLists.txt its fuzz targets.
set(TAVRO_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# The tool's library without its platform layer, layer by layer from the bottom.
set(TAVRO_CORE_SOURCES
  src/base/digest.cc
  src/base/utf8.cc
  src/platform/entry_order.cc
  src/platform/overlay_file_system.cc
  src/platform/temporary_name.cc
  src/platform/windows_command_line.cc
  src/text/utf8_text_file_reader.cc
  src/text/utf8_text_file_writer.cc
  src/log/log.cc
  src/search/entry_names.cc
  src/search/file_search.cc
  src/search/listing_cache.cc
  src/search/tree_model.cc
  src/content/append.cc
  src/content/audio_file_map.cc
  src/content/game_file_content.cc
  src/content/game_file_io.cc
  src/content/game_file_scripts.cc
  src/content/game_file_sequence_index.cc
  src/content/insert.cc
  src/content/number_text.cc
  src/content/operation_helpers.cc
  src/content/recording_names.cc
  src/content/remove.cc
  src/content/replace.cc
  src/content/split_line.cc
  src/content/stored_text.cc
  src/backup/backup.cc
  src/audio/audio_staging.cc
  src/record/history.cc
  src/record/kept_sets_file_system.cc
  src/record/kept_store.cc
  src/record/record_names.cc
  src/record/record_store.cc
  src/record/run_record.cc
  src/record/set_stack.cc
  src/record/set_versions.cc
  src/patch/apply_set.cc
  src/patch/patch_failure.cc
  src/patch/carried_keys.cc
  src/patch/patch_file.cc
  src/patch/patcher.cc
  src/patch/white_space.cc
  src/run/applied_before.cc
  src/run/command_line.cc
  src/run/failure_reports.cc
  src/run/history_check.cc
  src/run/history_rewrite.cc
  src/run/list_run.cc
  src/run/patch_run.cc
  src/run/rebuild.cc
  src/run/rebuild_file_system.cc
  src/run/rebuilt_files.cc
  src/run/space_needed.cc
  src/run/stacked_steps.cc
  src/run/take_back.cc
  src/run/tool.cc
  src/run/transaction.cc
  src/run/update.cc
  src/check/audio_folder_check.cc
  src/check/checker.cc
  src/check/check_tool.cc
  src/check/diagnostic_text.cc
  src/check/diagnostics.cc
  src/check/edit_distance.cc
  src/check/file_form_check.cc
  src/check/game_file_keys_check.cc
  src/check/key_uses.cc
  src/check/line_diff.cc
  src/check/order_check.cc
  src/check/patch_encoding_check.cc
  src/check/patch_text_check.cc
  src/check/preview.cc
  src/check/recording_check.cc
  src/check/refused_mistakes.cc
  src/check/renumbering_check.cc
  src/check/stacked_set.cc
  src/check/structure_check.cc)

# The operating system behind the platform interfaces.
set(TAVRO_POSIX_SOURCES
  src/platform/posix_console.cc
  src/platform/posix_file_system.cc
  src/platform/posix_program_arguments.cc)
set(TAVRO_WIN32_SOURCES
  src/platform/win32_console.cc
  src/platform/win32_file_system.cc
  src/platform/win32_program_arguments.cc)

# The in-memory file system and console of the tests, and the hook that numbers and can
# interrupt every file-system operation (reliability tests only, never the shipped tool).
set(TAVRO_TESTING_SOURCES
  src/platform/fake_file_system.cc
  src/platform/fake_console.cc)
set(TAVRO_HOOKED_SOURCES
  src/platform/hooked_file_system.cc)

set(TAVRO_TOOL_MAIN src/app/tavropatchtool_main.cc)
set(TAVRO_CHECK_MAIN src/app/tavrocheck_main.cc)

list(TRANSFORM TAVRO_CORE_SOURCES PREPEND ${TAVRO_ROOT}/)
list(TRANSFORM TAVRO_POSIX_SOURCES PREPEND ${TAVRO_ROOT}/)
list(TRANSFORM TAVRO_WIN32_SOURCES PREPEND ${TAVRO_ROOT}/)
list(TRANSFORM TAVRO_TESTING_SOURCES PREPEND ${TAVRO_ROOT}/)
list(TRANSFORM TAVRO_HOOKED_SOURCES PREPEND ${TAVRO_ROOT}/)
list(TRANSFORM TAVRO_TOOL_MAIN PREPEND ${TAVRO_ROOT}/)
list(TRANSFORM TAVRO_CHECK_MAIN PREPEND ${TAVRO_ROOT}/)

# xxHash, used header only, comes with the sources (third_party/xxhash, its version and licence
# beside it), so that every platform and cross build has it without a system package. Its folder
# holds that header alone: nothing else of the host's can be taken in by mistake.
set(TAVRO_XXHASH_INCLUDE_DIR ${TAVRO_ROOT}/third_party/xxhash)
