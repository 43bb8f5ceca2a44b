#include "followplan.h"

namespace follow {

std::optional<Transport> TransportNamed(const std::string &name)
{
    if (name == "empty")
        return Transport::Empty;
    if (name == "loaded")
        return Transport::Loaded;
    if (name == "playing")
        return Transport::Playing;
    if (name == "paused")
        return Transport::Paused;
    if (name == "ended")
        return Transport::Ended;
    return std::nullopt;
}

std::vector<Step> Planner::stepsFor(const osc::StateSnapshot &main, const Local &before)
{
    std::vector<Step> steps;
    const std::optional<Transport> target = TransportNamed(main.state);
    if (!target) {
        lastVerdict = Verdict::Unreadable;
        return steps;
    }
    if (!expectedToken.empty() && main.token != expectedToken) {
        lastVerdict = main.token.empty() ? Verdict::NoToken : Verdict::WrongToken;
        return steps;
    }
    if (joined && main.mainIdentity != mainIdentity)
        joined = false;
    if (joined && !Newer(main.sequence, lastSequence) && main.sequence != lastSequence) {
        lastVerdict = Verdict::Old;
        return steps;
    }
    lastVerdict = Verdict::Taken;
    mainIdentity = main.mainIdentity;
    Local local = before;
    if (!joined) {
        joined = true;
        // A cue already sounding here with the main's is taken as the same
        // take: following again must not cut it off.
        const bool bothSound = (local.state == Transport::Playing || local.state == Transport::Paused)
            && (*target == Transport::Playing || *target == Transport::Paused);
        takeHere = bothSound && local.cue == main.cue ? std::optional<uint32_t>(main.take) : std::nullopt;
    }
    lastSequence = main.sequence;
    auto add = [&](StepKind kind) { steps.push_back({kind}); };
    auto sounding = [&] { return local.state == Transport::Playing || local.state == Transport::Paused; };

    if (*target == Transport::Empty || main.cue == 0) {
        // Nothing sounds on the main.
        if (sounding())
            add(StepKind::Stop);
        return steps;
    }
    bool levelsUnknown = false;
    if (main.cue != local.cue) {
        steps.push_back({StepKind::Select, main.cue});
        local.cue = main.cue;
        local.state = Transport::Loaded;
        local.quickFade = local.fading = false;
        levelsUnknown = true;
        takeHere.reset();
    }
    const bool sameTake = takeHere && *takeHere == main.take;

    // First whatever takes the cue back to its start (its start levels
    // with it), then the main's levels, then what starts or halts it: a
    // programmed fade starts from the levels on the sliders at Play, here
    // as on the main.
    bool stop = false;
    switch (*target) {
    case Transport::Loaded:
        stop = local.state != Transport::Loaded && local.state != Transport::Empty;
        break;
    case Transport::Playing:
        stop = !sameTake && local.state != Transport::Loaded && local.state != Transport::Empty;
        break;
    case Transport::Paused:
        stop = !sameTake && sounding();
        break;
    case Transport::Ended:
        stop = (sameTake && local.state == Transport::Paused) || (!sameTake && sounding());
        break;
    case Transport::Empty:
        break;
    }
    if (stop) {
        add(StepKind::Stop);
        local.state = Transport::Loaded;
        local.quickFade = local.fading = false;
        levelsUnknown = true;
    }
    // While a fade runs on either side it sets the levels itself.
    if (!main.quickFade && !local.fading && (levelsUnknown || main.left != local.left || main.right != local.right))
        steps.push_back({StepKind::Levels, 0, main.left, main.right});

    switch (*target) {
    case Transport::Playing:
        if (!sameTake) {
            // Started on the main since this cue was loaded here.
            takeHere = main.take;
            if (local.state == Transport::Loaded && main.elapsedSeconds <= LateStartLimitSeconds) {
                add(StepKind::Play);
                local.state = Transport::Playing;
            }
        } else if (local.state == Transport::Paused) {
            add(StepKind::Resume);
            local.state = Transport::Playing;
        }
        if (main.quickFade && local.state == Transport::Playing && !local.quickFade)
            add(StepKind::QuickFade);
        break;
    case Transport::Paused:
        if (sameTake && local.state == Transport::Playing)
            add(StepKind::Pause);
        break;
    case Transport::Ended:
        if (sameTake && local.state == Transport::Playing && !local.quickFade && local.remainingSeconds > EndSlackSeconds)
            add(StepKind::QuickFade);
        break;
    case Transport::Loaded:
    case Transport::Empty:
        break;
    }
    return steps;
}

} // namespace follow
