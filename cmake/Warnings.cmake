# Warnings every target of ours compiles with; the build is kept free of them.
function(velmor_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough
    # In a unity batch every source is an included file, and gcc (only gcc has this
    # warning) takes a lambda or a coroutine frame there that holds a type of the file's
    # anonymous namespace for a header that leaks it. Builds file by file (the strict
    # preset) still report the real cases.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:-Wno-subobject-linkage>
    $<$<BOOL:${VELMOR_WERROR}>:-Werror>)
endfunction()
