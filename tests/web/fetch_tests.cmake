# The web fetch: request texts (no network), exact request heads against a
# raw socket peer, and fetch behaviours against real servers on 127.0.0.1.
# Every fetch runs a worker thread, hence the label on the network tests.
pellora_add_test(request_text_test
  SOURCES request_text_test.cpp
  LIBS pellora::web)

pellora_add_test(reply_bound_test
  SOURCES reply_bound_test.cpp
  LIBS pellora::web)

# The libcurl transport's own cookie store.
if(NOT WIN32)
  pellora_add_test(cookie_store_test
    SOURCES cookie_store_test.cpp
    LIBS pellora::web)
endif()

if(NOT TARGET pellora_test_support)
  return()
endif()

pellora_add_test(fetch_request_head_test
  SOURCES fetch_request_head_test.cpp
  LIBS pellora::web pellora::test_support
  LABELS concurrent)

pellora_add_test(http_fetch_test
  SOURCES http_fetch_test.cpp
  LIBS pellora::web pellora::test_support
  LABELS concurrent)

# A program that exits with fetch workers still running; fetch_exit_test runs
# it. It links nothing but the fetch and the socket calls it listens with, so
# only the fetch's own set-up decides how the exit goes.
if(WIN32)
  set(exit_probe_sockets ../support/socket_shim_windows.cpp)
else()
  set(exit_probe_sockets ../support/socket_shim_posix.cpp)
endif()
add_executable(fetch_exit_probe fetch_exit_probe.cpp ${exit_probe_sockets})
target_include_directories(fetch_exit_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(fetch_exit_probe PRIVATE pellora::web)
if(WIN32)
  target_link_libraries(fetch_exit_probe PRIVATE ws2_32)
endif()
pellora_add_test(fetch_exit_test
  SOURCES fetch_exit_test.cpp
  LABELS concurrent)
add_dependencies(fetch_exit_test fetch_exit_probe)
target_compile_definitions(fetch_exit_test PRIVATE
  PELLORA_FETCH_EXIT_PROBE="$<TARGET_FILE:fetch_exit_probe>")

# TLS with certificates made by the openssl command and tinyproxy: POSIX only.
if(NOT UNIX)
  return()
endif()

pellora_add_test(http_fetch_posix_test
  SOURCES http_fetch_posix_test.cpp
  LIBS pellora::web pellora::test_support
  LABELS concurrent)
