# Helpers shared by the area folders.
#
# kyru_lib_sources(src...)        adds sources to libkyru (shared and the static copy tests link)
# kyru_gui_sources(src...)        adds sources to the gui program's own library (kyru_gui_core)
# kyru_gtest(NAME src... [LIBS l...] [LABELS l...])
#                                 a GoogleTest program; each case runs in its own sandbox
function(kyru_lib_sources)
  target_sources(kyru_obj PRIVATE ${ARGN})
endfunction()

function(kyru_gui_sources)
  target_sources(kyru_gui_core PRIVATE ${ARGN})
endfunction()

function(kyru_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE kyru_testsupport ${T_LIBS} GTest::gtest GTest::gmock)
  # Every case runs in a private IPC, PID and mount namespace with a fresh root, so the handset's
  # fixed keys and paths never collide between cases run side by side, nor touch the host.
  # A cross tree's programs may need variables of their own (KYRU_TEST_ENVIRONMENT, from its
  # toolchain file); env sets them for the sandbox and all it starts.
  set(launcher "${KYRU_SANDBOX}")
  if(KYRU_TEST_ENVIRONMENT)
    set(launcher env ${KYRU_TEST_ENVIRONMENT} ${launcher})
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT} ENVIRONMENT "TZ=UTC")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
