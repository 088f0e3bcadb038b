# Compresses each page with the brotli tool and writes the page table as C++.
# Inputs: PAGES ("|"-separated .html files), OUT (the .cpp to write), WORK (scratch folder), VERSION.
find_program(BROTLI brotli REQUIRED)
string(REPLACE "|" ";" PAGES "${PAGES}")
file(MAKE_DIRECTORY ${WORK})
set(body "")
set(entries "")
set(i 0)
foreach(page IN LISTS PAGES)
  get_filename_component(name ${page} NAME)
  # The running version is filled in here so that no page shows a stale one.
  # sed keeps the bytes as they are (CMake's file(READ) would drop carriage returns).
  execute_process(COMMAND sed "s/@VELKOR_VERSION@/${VERSION}/g" INPUT_FILE ${page}
                  OUTPUT_FILE ${WORK}/${name} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "filling in ${name} failed")
  endif()
  execute_process(COMMAND ${BROTLI} --best --force --output=${WORK}/${name}.br ${WORK}/${name}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${name}")
  endif()
  file(READ ${WORK}/${name}.br hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND body "const unsigned char page_${i}[] = {${hex}};\n")
  string(APPEND entries "    {\"/${name}\", {page_${i}, sizeof page_${i}}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from ui/*.html; do not edit.\n#include \"config/page_store.hpp\"\n\nnamespace velkor {\nnamespace {\n${body}}  // namespace\n\nconst std::vector<PageEntry>& builtin_pages() {\n  static const std::vector<PageEntry> pages{\n${entries}  };\n  return pages;\n}\n\n}  // namespace velkor\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
