/*
 * Compiles the buffer template's members for float and for double.
 */
#include "framework/audio/VLMAudioBuffer.h"

template class VLMAudioBuffer<float>;
template class VLMAudioBuffer<double>;
