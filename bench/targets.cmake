# Links and ctest entries of the benchmarks (label bench). They print their
# figures and never fail on them.

if(TARGET bench_silk_decoder)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BENCH_OPUS REQUIRED IMPORTED_TARGET opus)
  target_link_libraries(bench_silk_decoder PRIVATE silk PkgConfig::BENCH_OPUS)
  target_link_libraries(bench_silk_decoder PRIVATE parlevox_test_support)
  add_test(NAME bench.silk_decoder
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/bench_silk_decoder.sh $<TARGET_FILE:bench_silk_decoder>
            $<TARGET_FILE:bench_silk_analysis>)
  set_tests_properties(bench.silk_decoder PROPERTIES LABELS bench TIMEOUT 900)
endif()

if(TARGET bench_silk_analysis)
  target_link_libraries(bench_silk_analysis PRIVATE silk parlevox_test_support)
endif()

if(TARGET bench_silk_encoder)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BENCH_ENC_OPUS REQUIRED IMPORTED_TARGET opus)
  target_link_libraries(bench_silk_encoder PRIVATE silk PkgConfig::BENCH_ENC_OPUS parlevox_test_support)
  add_test(NAME bench.silk_encoder
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/bench_silk_encoder.sh $<TARGET_FILE:bench_silk_encoder>)
  set_tests_properties(bench.silk_encoder PROPERTIES LABELS bench TIMEOUT 900)
endif()

# The side-by-side cost of a waiting and a talking phone, Parlevox against
# baresip, in its short form: one run, short windows. The full form is
#   bench/softphone_vs_baresip.py build/app/parlevox
if(TARGET parlevox)
  add_test(NAME bench.softphone_vs_baresip
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/softphone_vs_baresip.py $<TARGET_FILE:parlevox> --short)
  set_tests_properties(bench.softphone_vs_baresip PROPERTIES LABELS bench TIMEOUT 600)
endif()
