# Warnings for every target of the project.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
if(KYRU_WERROR)
  add_compile_options(-Werror)
endif()
