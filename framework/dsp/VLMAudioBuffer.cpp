/*
 * Emits the two instantiations that the header's extern template declarations rely on.
 */
#include "framework/dsp/VLMAudioBuffer.h"

template class VLMAudioBuffer<float>;
template class VLMAudioBuffer<double>;
