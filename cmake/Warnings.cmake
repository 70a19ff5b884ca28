# The warnings of the project's own code. Qt and GoogleTest come in as imported
# targets, whose headers are system headers and so warn about nothing here.
#   -Wnon-virtual-dtor     a class with virtual functions deleted through its base
#   -Woverloaded-virtual   an overload that hides the base's virtual function
#   -Wshadow               a name that hides a member or an outer variable
# Left out of -Wextra: -Wmissing-field-initializers, which flags every aggregate
# given its first members only; the members it names have defaults of their own.
# PORVALI_WERROR turns them into errors (CI sets it).
option(PORVALI_WERROR "Treat the warnings of the project's own code as errors" OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual -Wshadow -Wno-missing-field-initializers)
  if(PORVALI_WERROR)
    add_compile_options(-Werror)
  endif()
endif()
