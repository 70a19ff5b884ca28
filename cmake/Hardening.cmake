# Hardened programs: the C library's checked string and memory functions
# (fortify; needs optimisation, so not in Debug builds), a stack protector,
# and the whole program bound and its relocations made read-only at start
# (bind-now, relro). Left out under the sanitizers, which bring checks of
# their own and do not mix with fortify.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT PORVALI_SANITIZE AND NOT PORVALI_FUZZ)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
                      -fstack-protector-strong)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
