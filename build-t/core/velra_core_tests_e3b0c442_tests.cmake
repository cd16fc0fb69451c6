add_test([=[ErrorDisplay.BareAndLocated]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=ErrorDisplay.BareAndLocated]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[ErrorDisplay.BareAndLocated]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/error_display_test.cpp:18]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[ErrorDisplay.NumericPayloads]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=ErrorDisplay.NumericPayloads]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[ErrorDisplay.NumericPayloads]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/error_display_test.cpp:27]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[ErrorDisplay.IndexedPlaceholders]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=ErrorDisplay.IndexedPlaceholders]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[ErrorDisplay.IndexedPlaceholders]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/error_display_test.cpp:36]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[ErrorDisplay.BarePayloadKinds]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=ErrorDisplay.BarePayloadKinds]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[ErrorDisplay.BarePayloadKinds]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/error_display_test.cpp:41]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[ErrorDisplay.IncludedViaChain]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=ErrorDisplay.IncludedViaChain]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[ErrorDisplay.IncludedViaChain]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/error_display_test.cpp:50]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[ErrorDisplay.EveryKindHasATemplate]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=ErrorDisplay.EveryKindHasATemplate]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[ErrorDisplay.EveryKindHasATemplate]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/error_display_test.cpp:58]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[Writer.WorkedExample]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=Writer.WorkedExample]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[Writer.WorkedExample]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/writer_test.cpp:26]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[Writer.HeaderAndEmptyDocument]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=Writer.HeaderAndEmptyDocument]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[Writer.HeaderAndEmptyDocument]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/writer_test.cpp:42]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[Writer.LineReferencesTakeNoBlankLine]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=Writer.LineReferencesTakeNoBlankLine]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[Writer.LineReferencesTakeNoBlankLine]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/writer_test.cpp:50]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[Writer.VerbatimTextEnding]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=Writer.VerbatimTextEnding]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[Writer.VerbatimTextEnding]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/writer_test.cpp:63]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[Writer.EmptyTextsAreTransparent]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=Writer.EmptyTextsAreTransparent]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[Writer.EmptyTextsAreTransparent]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/writer_test.cpp:69]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[Writer.BackslashesBeforeSigilsAreDoubled]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=Writer.BackslashesBeforeSigilsAreDoubled]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[Writer.BackslashesBeforeSigilsAreDoubled]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/writer_test.cpp:76]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[Writer.GroupCloserGuard]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=Writer.GroupCloserGuard]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[Writer.GroupCloserGuard]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/writer_test.cpp:82]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
add_test([=[Writer.FlattenInlineText]=]  /work/wt/doc/build-t/core/velra_core_tests [==[--gtest_filter=Writer.FlattenInlineText]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[Writer.FlattenInlineText]=]
  PROPERTIES
    
    _CMAKE_TEST_BUILD_DEPENDS [==[/work/wt/doc/build-t/core/velra_core_tests]==]
    DEF_SOURCE_LINE [==[/work/wt/doc/core/tests/writer_test.cpp:90]==]
    WORKING_DIRECTORY [==[/work/wt/doc/build-t/core]==]
    SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]
    
)
set(velra_core_tests_TESTS [==[ErrorDisplay.BareAndLocated]==] [==[ErrorDisplay.NumericPayloads]==] [==[ErrorDisplay.IndexedPlaceholders]==] [==[ErrorDisplay.BarePayloadKinds]==] [==[ErrorDisplay.IncludedViaChain]==] [==[ErrorDisplay.EveryKindHasATemplate]==] [==[Writer.WorkedExample]==] [==[Writer.HeaderAndEmptyDocument]==] [==[Writer.LineReferencesTakeNoBlankLine]==] [==[Writer.VerbatimTextEnding]==] [==[Writer.EmptyTextsAreTransparent]==] [==[Writer.BackslashesBeforeSigilsAreDoubled]==] [==[Writer.GroupCloserGuard]==] [==[Writer.FlattenInlineText]==])
