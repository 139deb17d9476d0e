#pragma once
// Sumdiff's editor hooks: Mid Solo and Side Solo exclusive, the pan and tilt
// links that copy the mid settings onto the side ones when switched off, and
// the HUD's two routing indicators. The tilt range corners stay an octave
// apart through the framework's range-pair coupling (their `range` maps).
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
    // Input Mode and Output Mode: Left | Right (0) becomes Mid | Side (1),
    // any other value becomes 0. Other pids do nothing.
    void hudWantsToUpdatePid(VLMHUDDisplay& hud, unsigned pid) override;

protected:
    std::string hudProductCode() const override { return "VLMSumdiff"; }
};
