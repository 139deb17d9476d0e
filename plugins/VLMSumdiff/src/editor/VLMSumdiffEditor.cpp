/*
 * Keeps the two solo switches exclusive and copies a mid setting onto its side partner while their
 * link is off. Both send changes through notifyParameterUpdatedTo after consulting the editor's
 * memoized values. The factory at the end hands this editor to the framework.
 */
#include "src/editor/VLMSumdiffEditor.h"

#include <cmath>

void VLMSumdiffEditor::handleParameterControlUpdated(VLMParameterControl& control) {
    VLMGenericUI::handleParameterControlUpdated(control);
    const std::string& name = control.parameter().codesafeName;
    const char* other = name == "MidSolo" ? "SideSolo" : name == "SideSolo" ? "MidSolo" : nullptr;
    // Only a value of exactly 1 clears the partner, so the 0 sent to it would stop here if it came
    // back through this method.
    if (!other || control.floatValue() != 1)
        return;
    const VLMParameter* partner = config().parameterForCodename(other);
    // An off partner is not sent again; a NaN is not off.
    if (partner && !(getMemoizedPValueDirectly(partner->pid) == 0))
        notifyParameterUpdatedTo(*partner, 0);
}

void VLMSumdiffEditor::propagateLinkForPid(unsigned pid, bool) {
    const VLMParameter* mid = config().parameterForPid(pid);
    if (!mid)
        return;
    for (std::int64_t linkPid = 0; linkPid < config().numParameters; ++linkPid) {
        const VLMParameter* link = config().parameterForPid(linkPid);
        if (!link || !link->links.isArray())
            continue;
        for (const VLMPlist& pair : link->links.arrayValue()) {
            if (!pair.isArray() || pair.count() != 2 || !pair[0].isString() || !pair[1].isString() ||
                pair[0].stringValue() != mid->codesafeName)
                continue;
            VLMParameterControl* side = parameterControlWithCodename(pair[1].stringValue());
            // A link value of 0.7 truncates to 0 and counts as off, while 1 leaves the side alone.
            if (side && std::trunc(getMemoizedPValueDirectly(linkPid)) == 0)
                notifyParameterUpdatedTo(side->parameter(), getMemoizedPValueDirectly(pid));
            // The first pair naming this mid parameter settles the matter, even when its link is
            // on.
            return;
        }
    }
}

std::shared_ptr<VLMGenericUI> VLMMakeProductEditor(const vlm::kit::Rect& frame, VLMConfig config,
                                                   unsigned chanIn, unsigned chanOut) {
    return std::make_shared<VLMSumdiffEditor>(frame, std::move(config), chanIn, chanOut);
}
