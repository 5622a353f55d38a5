# The program's own code and data, as a start maps them. Included by src/CMakeLists.txt once the morvane
# target and the libraries it links are defined.

# Every function and object in a section of its own: the program is linked without what nothing reaches.
set(morvane_layout_targets app_base app_ui editor_page_objects morvane)
foreach(target IN LISTS morvane_layout_targets)
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
endforeach()

# The program's relative relocations are packed (DT_RELR): at every start the loader reads a few
# kilobytes in place of some 400 kB, and those pages no longer stay with the process. mold 1.10 packs
# them without the C library's version mark for it, so the program is linked by GNU ld.
include(CheckLinkerFlag)
set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=bfd)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" MORVANE_PACKED_RELOCATIONS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(MORVANE_PACKED_RELOCATIONS)
  target_link_options(morvane PRIVATE -fuse-ld=bfd "LINKER:-z,pack-relative-relocs")
endif()
target_link_options(morvane PRIVATE "LINKER:--gc-sections")

# The code a start runs sits together at the front of the program's code: a start then maps some 1 MB
# of it instead of pages scattered over all 7 MB. cmake/startup_functions.txt lists those functions
# (bench/startup_functions.sh writes it from a run of the program). GNU ld takes its own default script
# for these options with their sections put first in .text (in .text itself, so that debuggers and
# profilers see them as the program's code). A name that no longer exists is passed over, so a list
# behind the code costs a few pages, never the build; without the default script (another linker)
# the program is linked as it is.
set(morvane_startup_functions ${PROJECT_SOURCE_DIR}/cmake/startup_functions.txt)
set(morvane_startup_script ${CMAKE_BINARY_DIR}/startup_order.ld)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${morvane_startup_functions})
if(EXISTS ${morvane_startup_functions} AND MORVANE_PACKED_RELOCATIONS)
  file(WRITE ${CMAKE_BINARY_DIR}/ld_script_probe.cpp "int main() {}\n")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -fuse-ld=bfd -Wl,--verbose -Wl,-z,pack-relative-relocs
            ${CMAKE_BINARY_DIR}/ld_script_probe.cpp -o ${CMAKE_BINARY_DIR}/ld_script_probe
    OUTPUT_VARIABLE verbose ERROR_QUIET RESULT_VARIABLE probed)
  file(REMOVE ${CMAKE_BINARY_DIR}/ld_script_probe.cpp ${CMAKE_BINARY_DIR}/ld_script_probe)
  set(default_script "")
  if(probed EQUAL 0)
    string(REGEX MATCH "\n=+\n(.*)\n=+\n" found "${verbose}")
    set(default_script "${CMAKE_MATCH_1}")
  endif()
  string(FIND "${default_script}" "\n  .text           :\n  {\n" text_at)
  if(text_at GREATER -1)
    file(STRINGS ${morvane_startup_functions} names REGEX "^[A-Za-z_.$][A-Za-z0-9_.$]*$")
    list(TRANSFORM names PREPEND "    *(.text.")
    list(TRANSFORM names APPEND ")")
    # Static initialisers and main run at every start, listed or not.
    list(PREPEND names "    /* The start-up code (cmake/program_layout.cmake). */" "    *(.text.startup .text.startup.*)")
    list(JOIN names "\n" patterns)
    string(LENGTH "\n  .text           :\n  {\n" head_length)
    math(EXPR insert_at "${text_at} + ${head_length}")
    string(SUBSTRING "${default_script}" 0 ${insert_at} before)
    string(SUBSTRING "${default_script}" ${insert_at} -1 after)
    set(script "${before}${patterns}\n${after}\n")
    set(old "")
    if(EXISTS ${morvane_startup_script})
      file(READ ${morvane_startup_script} old)
    endif()
    if(NOT old STREQUAL script)
      file(WRITE ${morvane_startup_script} "${script}")
    endif()
    target_link_options(morvane PRIVATE "LINKER:-T,${morvane_startup_script}")
    set_property(TARGET morvane APPEND PROPERTY LINK_DEPENDS ${morvane_startup_script})
  else()
    message(STATUS "The linker's default script was not found: the start-up code is not placed first")
  endif()
endif()

# Only the libraries the program calls into are loaded with it: OpenSSL is reached through dlopen on its
# first use (common/libcrypto.h), though the static libraries it is linked from still name it.
target_link_options(morvane PRIVATE "LINKER:--as-needed")

# Every symbol the loader resolves at start (the program's and each library's alike) is looked up in
# the order the program names its libraries. Qt's Core, Gui and Widgets hold nearly all of them: named
# first, a lookup finds them before walking past the network, crypto, database and Markdown libraries.
target_link_options(morvane BEFORE PRIVATE "LINKER:--push-state,--no-as-needed" $<TARGET_FILE:Qt6::Widgets>
                    $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Core> "LINKER:--pop-state")
