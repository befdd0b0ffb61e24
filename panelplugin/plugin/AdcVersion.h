#pragma once
// The plug-in's version information, shared by the version resource of every
// platform's build. The panel's caption is read back from the built module file.
#define ADC_PRODUCT_NAME "Rar ODA"
#define ADC_FILE_VERSION "1.7.2.0"
#define ADC_FILE_VERSION_NUMBERS 1, 7, 2, 0
#define ADC_VERSION_LANGUAGE 0x0409  // U.S. English
#define ADC_VERSION_CODEPAGE 0x04E4  // 1252, Western European
#define ADC_VERSION_KEY_PREFIX "\\StringFileInfo\\040904E4\\"
