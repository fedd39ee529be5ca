# Warnings every target of ours compiles with; the build is kept free of them.
function(velmor_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough
    $<$<BOOL:${VELMOR_WERROR}>:-Werror>)
endfunction()
