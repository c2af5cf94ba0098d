# kivo_include_root(TARGET [PRIVATE] FOLDER...): the headers of each folder
# are reached by their project path ("docserver/core/identity.h") from an include
# root of the target's own, which holds one link per folder (or per header,
# where a target owns single headers of a folder). Public (the
# default), only targets that link TARGET see them, so a program or library
# that includes a header of one it does not link (another program's, or a
# lower layer reaching up) does not compile. No target has the whole tree on
# its include path.
function(kivo_include_root target)
  cmake_parse_arguments(K "PRIVATE" "" "" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/roots/${target})
  foreach(folder ${K_UNPARSED_ARGUMENTS})
    get_filename_component(folder ${folder} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
    get_filename_component(parent ${root}/${rel} DIRECTORY)
    # A link of an earlier layout where folders go now is removed (the link
    # only), never followed into the sources.
    string(REPLACE "/" ";" steps ${rel})
    list(POP_BACK steps)
    set(at ${root})
    foreach(step ${steps})
      set(at ${at}/${step})
      if(IS_SYMLINK ${at})
        file(REMOVE ${at})
      endif()
    endforeach()
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${folder} ${root}/${rel} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(K_PRIVATE)
    target_include_directories(${target} PRIVATE ${root})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# kivo_library(NAME DIR [LIBS ...]): a static library from every .cpp in DIR
# (tests/ and main files excluded); the folder is its include root. Its link
# check refuses a call to anything it does not link.
function(kivo_library name)
  cmake_parse_arguments(K "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex ${K_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${name} STATIC ${srcs})
  kivo_include_root(${name} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${K_LIBS} Threads::Threads)
  kivo_layer_check(${name})
endfunction()

# kivo_layer(NAME [LIBS ...]): the library of one layer folder (platform,
# base/util, base/web, ...) from every .cpp in it, the folder its include root,
# with its link check.
function(kivo_layer name)
  cmake_parse_arguments(K "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs})
  kivo_include_root(${name} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${K_LIBS} Threads::Threads)
  kivo_layer_check(${name})
endfunction()

# kivo_layer_check(LIB): a shared object of the whole library linked
# with no undefined symbol, so a call into a folder above it fails the build.
function(kivo_layer_check lib)
  if(KIVO_SANITIZE)
    return()  # the sanitizer runtimes are linked into programs only
  endif()
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${lib}_layercheck.cpp)
  file(GENERATE OUTPUT ${src} CONTENT "// ${lib} linked whole: every symbol it uses comes from below it.\n")
  add_library(${lib}_layercheck SHARED ${src})
  target_link_libraries(${lib}_layercheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  target_link_options(${lib}_layercheck PRIVATE -Wl,--no-undefined)
  set_target_properties(${lib}_layercheck PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layercheck)
endfunction()

# A test that starts Chromium runs several busy processes, while ctest -j
# gives every test one slot: such tests claim this many, so that a loaded
# machine never runs more browsers at once than it has room for.
set(KIVO_BROWSER_TEST_SLOTS 2)

# kivo_split_browser_tests(SRCS_VAR BROWSER_VAR): moves the test sources
# that start Chromium from the list SRCS_VAR to BROWSER_VAR; sources without
# tests of their own (fixtures) stay in both.
function(kivo_split_browser_tests srcs_var browser_var)
  set(plain "")
  set(browser "")
  set(fixtures "")
  foreach(src ${${srcs_var}})
    file(STRINGS ${src} tests REGEX "^TEST" LIMIT_COUNT 1)
    file(STRINGS ${src} chromium REGEX "chromium|browsersystem\\.h" LIMIT_COUNT 1)
    if(NOT tests)
      list(APPEND fixtures ${src})
    elseif(chromium)
      list(APPEND browser ${src})
    else()
      list(APPEND plain ${src})
    endif()
  endforeach()
  if(browser)
    list(APPEND browser ${fixtures})
  endif()
  set(${srcs_var} ${plain} ${fixtures} PARENT_SCOPE)
  set(${browser_var} ${browser} PARENT_SCOPE)
endfunction()

# kivo_tests(NAME [LIBS ...] [FILTER expr]): one GoogleTest program from
# tests/*_test.cpp beside the calling folder's code, registered with CTest
# (only the tests FILTER, a --gtest_filter expression, names, when given);
# the tests that start Chromium form the program NAME_browser.
function(kivo_tests name)
  if(NOT KIVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(K "" "FILTER" "LIBS" ${ARGN})
  set(filter)
  if(K_FILTER)
    set(filter TEST_FILTER ${K_FILTER})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  kivo_split_browser_tests(srcs browser_srcs)
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${K_LIBS} kivotestsupport GTest::gtest GTest::gtest_main Threads::Threads)
  # Labelled with the program, so that one program's tests run alone (ctest -L).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${filter} PROPERTIES TIMEOUT 300 LABELS ${name})
  if(browser_srcs)
    add_executable(${name}_browser ${browser_srcs})
    set_target_properties(${name}_browser PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${name}_browser PRIVATE ${K_LIBS} kivotestsupport GTest::gtest GTest::gtest_main
                          Threads::Threads)
    gtest_discover_tests(${name}_browser DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600 PROCESSORS ${KIVO_BROWSER_TEST_SLOTS} LABELS ${name})
  endif()
endfunction()

# kivo_fuzzer(NAME SOURCES src... [LIBS lib...] [ROOTS folder...]): a libFuzzer target in the
# build's fuzz/ folder, made only by the fuzz build (KIVO_SANITIZE=fuzz),
# whose flags instrument the libraries it links as well as its own sources.
# Its LLVMFuzzerTestOneInput calls a function of the code under test that
# the folder's tests also run over the target's corpus.
function(kivo_fuzzer name)
  if(NOT KIVO_SANITIZE STREQUAL "fuzz")
    return()
  endif()
  cmake_parse_arguments(K "" "" "SOURCES;LIBS;ROOTS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  kivo_include_root(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${K_ROOTS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${K_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# kivo_embed(TARGET file...): page scripts and templates are files of their
# own; each becomes the std::string_view kivo::embedded::<name> (the file
# name with every non-alphanumeric character written '_'), declared by the
# code that uses it.
function(kivo_embed target)
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE)
    get_filename_component(fname ${f} NAME)
    string(MAKE_C_IDENTIFIER ${fname} sym)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${sym}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DSYMBOL=${sym}
              -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
      DEPENDS ${abs} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
      COMMENT "Embedding ${fname}")
    target_sources(${target} PRIVATE ${out})
  endforeach()
endfunction()

# kivo_resources(TARGET description): the module resources of a program or
# library, compiled from a description file (see desktop/rc/kivorc.cpp)
# and the pictures beside it, registered when the module loads.
function(kivo_resources target description)
  get_filename_component(abs ${description} ABSOLUTE)
  get_filename_component(dir ${abs} DIRECTORY)
  get_filename_component(stem ${abs} NAME_WE)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(kind exe)
  else()
    set(kind lib)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/resources/${target}_${stem}.cpp)
  file(GLOB pictures CONFIGURE_DEPENDS ${dir}/*.bmp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/resources
    COMMAND kivorc ${abs} ${out} ${kind}
    DEPENDS kivorc ${abs} ${pictures}
    COMMENT "Compiling resources ${description}")
  target_sources(${target} PRIVATE ${out})
endfunction()
