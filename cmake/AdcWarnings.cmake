# Warning and sanitizer flags shared by every target of the project.
add_library(adc_warnings INTERFACE)
if(MSVC)
  target_compile_options(adc_warnings INTERFACE /W4 $<$<BOOL:${ADC_WERROR}>:/WX>)
else()
  target_compile_options(adc_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                         $<$<BOOL:${ADC_WERROR}>:-Werror>)
endif()

if(ADC_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
