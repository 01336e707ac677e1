# Line dispatcher throughput and memory per vehicle row (Google Benchmark).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_connection ${CMAKE_CURRENT_LIST_DIR}/bench_dispatch.cpp)
  target_link_libraries(bench_connection PRIVATE vconnection benchmark::benchmark)
  target_include_directories(bench_connection PRIVATE ${CMAKE_SOURCE_DIR})
else()
  message(STATUS "Google Benchmark not found: bench_connection is not built")
endif()
