#pragma once
// Sumdiff's editor hooks: Mid Solo and Side Solo exclusive, and the pan and
// tilt links that copy the mid settings onto the side ones when switched off.
// The tilt range corners stay an octave apart through the framework's
// range-pair coupling (their `range` maps); the HUD's two routing indicators
// (Input and Output Mode, 0 and 1, a tap toggles) are rows of the description.
#include "framework/editor/VLMProductEditor.h"

class VLMSumdiffEditor : public VLMGenericUI {
public:
    using VLMGenericUI::VLMGenericUI;
    // Sends the value (and couples the range pair); a solo switched on
    // switches the other solo off. Switching a solo off leaves the other.
    void handleParameterControlUpdated(VLMParameterControl& control) override;
    // The mid parameter `pid` of a pair in a link's `links` list: while that
    // link is off (whole part 0), the side partner takes the mid value. The
    // editor calls it when a link switches to 0; the processing never reads
    // the links.
    void propagateLinkForPid(unsigned pid, bool notify) override;
};
