# Settings shared by every target of the project: warnings and optional sanitizers.
# Applied per target so that nothing leaks into third-party code.
function(qev_project_target target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${QEV_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                           $<$<BOOL:${QEV_WERROR}>:-Werror>)
  endif()
  if(QEV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${QEV_SANITIZE} -fno-omit-frame-pointer
                           -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${QEV_SANITIZE})
  endif()
  if(QEV_FUZZ)
    # Coverage feedback for the fuzzers in every project target; only they link the driver.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
