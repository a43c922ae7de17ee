# The hardening a distribution builds its programs with: the global offset table read-only after
# the start (full RELRO: relro with bind-now), and the C library's checked forms of the string
# and memory calls (_FORTIFY_SOURCE) in the optimised builds, the only ones where the compiler can
# see the sizes it checks. A compiler may define _FORTIFY_SOURCE itself (some distributions'
# do): it is undefined first, so that one level stands and no redefinition is warned about.
# The sanitizer builds leave it out: their interceptors check the plain calls, and more. So does
# a target with the property TFIND_NO_FORTIFY (one that defines the C library's calls itself).
add_link_options(LINKER:-z,relro LINKER:-z,now)
if(NOT TFIND_SANITIZE AND NOT TFIND_SANITIZE_THREAD AND NOT TFIND_FUZZ)
  set(tfind_fortify $<AND:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,$<NOT:$<BOOL:$<TARGET_PROPERTY:TFIND_NO_FORTIFY>>>>)
  add_compile_options("$<${tfind_fortify}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
