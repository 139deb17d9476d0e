#pragma once
// The switch fade: fade a stage's output to silence, let the owner apply
// settings that cannot change under running audio (a pan law, a listen mode),
// and fade back in. It is the fade-out, switch, fade-in sequencer of
// VLMFadeInFadeOut under the name the stages that use it know it by; see
// that header for the owner's per-block sequence:
//   if (watched settings changed) fade.requestSwitch();
//   if (fade.takeDueSwitch()) apply the newest settings;   // silent here
//   fade.advance(n); multiply the stage's output by fade.easing->ramp
// The first block after construction switches at once and plays at full
// level from its first sample; a change during a fade-in fades out again from
// the level reached; changes while already silent need nothing more, since the
// settings are read at the switch point.

#include "framework/dsp/VLMFadeInFadeOut.h"

using VLMSwitchFade = VLMFadeInFadeOut;
