#pragma once
#include <cstdint>

// Turns a processor fault's exception code into the runtime error of the fault table.
using HardwareTranslator = void (*)(uint32_t code);

const char* hardware_fault_message(uint32_t code);
[[noreturn]] void translate_hardware_exception(uint32_t code);

// The translator of the calling thread; returns the one installed before.
HardwareTranslator set_hardware_translator(HardwareTranslator translator);
HardwareTranslator hardware_translator();
