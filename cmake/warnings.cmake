# Warnings for the project's own targets (never exported to consumers).
option(ZOLT_WERROR "Treat warnings as errors" OFF)

function(zolt_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual
    -Wsuggest-override -Wextra-semi -Wimplicit-fallthrough)
  if(ZOLT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Source paths in panic reports and test locations read relative to the
# project, wherever it is checked out.
function(zolt_relative_paths target)
  target_compile_options(${target} PRIVATE
    "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
endfunction()
