/*
 * Exposes an acquisition card to TANGO clients: attributes and commands unpack a request, call the
 * device's CardSession and turn its refusals into TANGO exceptions. The class object creates the
 * devices, attributes and commands. init_device() reads the properties, builds the session,
 * restores settings and starts a watcher thread; delete_device() stops the thread before it drops
 * the session. The watcher polls the card and pushes data, count and state events under the
 * device's monitor. Values handed to TANGO live in members of the device, since TANGO reads them
 * after the attribute function has returned.
 */
#include "AdcCardDevice.h"

#include <basiccommand.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <thread>

#include "AdcStatus.h"

#ifndef ADC_TANGO_DOC_URL
#  define ADC_TANGO_DOC_URL "file:///usr/share/doc/adc-tango/tango.md"
#endif

namespace adctango {

namespace {

const char kDescription[] =
    "An analog-to-digital acquisition card: configure, start and stop acquisitions, read each one's "
    "two words per point (Data, with its events), the card's temperature sensor and peripheral lines";

// Declared noreturn so that functions with a result, such as is_allowed() and Guarded(), can end
// on it without a return.
[[noreturn]] void Throw(const std::string& reason, const std::string& text, const std::string& origin)
{
    Tango::Except::throw_exception(reason, text, origin);
}

// The cast holds because device_factory() creates only AdcCard objects for this class.
AdcCard& Card(Tango::DeviceImpl* device) { return *static_cast<AdcCard*>(device); }

const char* StateName(Tango::DevState state) { return Tango::DevStateName[state]; }

Tango::DevState TangoState(CardState state)
{
    switch (state) {
    case CardState::On:
        return Tango::ON;
    case CardState::Running:
        return Tango::RUNNING;
    case CardState::Fault:
        // Shares the last return with a value outside the three enumerators, so an unknown state
        // shows as FAULT and not as a working card.
        break;
    }
    return Tango::FAULT;
}

// How an attribute presents itself to clients (Jive, Taurus, the archivers).
struct Look {
    const char* description;
    const char* unit = nullptr;
    const char* format = nullptr;
    bool expert = false;     // for whoever knows the card, hidden from an operator's panel
    bool memorized = false;  // kept in the database and written back at the start
    bool pushed = false;     // change and archive events pushed by the server at each change
    const char* minimum = nullptr;
    const char* maximum = nullptr;
    // Polled every this many ms, so that archivers and panels get events without asking.
    long polled = 0;
    const char* change = nullptr;         // the change event's absolute threshold
    const char* archiveChange = nullptr;  // the archive event's absolute threshold
    const char* archivePeriod = nullptr;  // ms: an archive event at least this often
};

// Called from the attribute constructors. A null field leaves TANGO's own default in place, and
// polled 0 means no polling. The property setters copy their strings, so the pointers in Look need
// to live only as long as this call.
void Present(Tango::Attr& attr, const Look& look)
{
    Tango::UserDefaultAttrProp props;
    props.set_description(look.description);
    if (look.unit) props.set_unit(look.unit);
    if (look.format) props.set_format(look.format);
    if (look.minimum) props.set_min_value(look.minimum);
    if (look.maximum) props.set_max_value(look.maximum);
    if (look.change) props.set_event_abs_change(look.change);
    if (look.archiveChange) props.set_archive_event_abs_change(look.archiveChange);
    if (look.archivePeriod) props.set_archive_event_period(look.archivePeriod);
    attr.set_default_properties(props);
    if (look.polled) attr.set_polling_period(look.polled);
    if (look.expert) attr.set_disp_level(Tango::EXPERT);
    if (look.memorized) {
        attr.set_memorized();
        // Makes TANGO call the attribute's writer with the stored value at the start;
        // set_memorized() alone would only bring it back as the set point, and the card would run
        // with its default.
        attr.set_memorized_init(true);
    }
    if (look.pushed) {
        // The first argument says that the device pushes these events itself, the second that
        // TANGO does not hold them against a change threshold first, so even a small change goes
        // out.
        attr.set_change_event(true, false);
        attr.set_archive_event(true, false);
    }
}

// A scalar attribute whose reading and writing are two plain functions.
class ScalarAttr : public Tango::Attr {
public:
    using Reader = void (*)(AdcCard&, Tango::Attribute&);
    using Writer = void (*)(AdcCard&, Tango::WAttribute&);

    // A null writer makes the attribute READ only. TANGO then refuses writes before they reach
    // write(), which is why writer_ is not tested there.
    ScalarAttr(const char* attrName, long attrType, Reader reader, Writer writer, const Look& look)
        : Tango::Attr(attrName, attrType, writer ? Tango::READ_WRITE : Tango::READ),
          reader_(reader),
          writer_(writer)
    {
        Present(*this, look);
    }
    void read(Tango::DeviceImpl* device, Tango::Attribute& attribute) override
    {
        reader_(Card(device), attribute);
    }
    void write(Tango::DeviceImpl* device, Tango::WAttribute& attribute) override
    {
        writer_(Card(device), attribute);
    }
    // Allowed in every state, FAULT included. A function that needs a card which is not there
    // fails in Session(), and that error says why the card was refused.
    bool is_allowed(Tango::DeviceImpl*, Tango::AttReqType) override { return true; }

private:
    Reader reader_;
    Writer writer_;
};

class DataAttr : public Tango::ImageAttr {
public:
    // The attribute belongs to the class and not to one device, so its largest size is that of the
    // card kind delivering the most points, by 2 rows.
    DataAttr() : Tango::ImageAttr("Data", Tango::DEV_ULONG, Tango::READ, MaxPoints(), 2)
    {
        Present(*this,
                {.description = "The last acquisition that ended: row 0 word 1, row 1 word 2 of each point "
                                "(2 x points), the converter's raw counts. Events: a data-ready event and "
                                "a change event carrying the data at each acquisition's end",
                 .unit = "count",
                 .format = "%d"});
        set_change_event(true, false);
        set_data_ready_event(true);
    }
    void read(Tango::DeviceImpl* device, Tango::Attribute& attribute) override
    {
        AdcCard& card = Card(device);
        // TANGO sends the buffer after read() has returned. The shared pointer in the device keeps
        // this acquisition alive until the next read, even if a newer one replaces it in the
        // session meanwhile.
        card.image = card.LastAcquisition();
        static_assert(sizeof(Tango::DevULong) == sizeof(std::uint32_t));
        const auto points = static_cast<long>(card.image->points);
        // TANGO wants a pointer to non-const but is not asked to release it, so the words stay
        // owned by card.image. 1000 points give 1000 x 2, with word 2 of point 0 at words[1000];
        // no points give an empty 0 x 0 image.
        attribute.set_value(const_cast<Tango::DevULong*>(card.image->words.data()), points, points ? 2 : 0);
    }
    bool is_allowed(Tango::DeviceImpl*, Tango::AttReqType) override { return true; }
};

// A command refused by TANGO's rule (is_allowed) outside the states it is for,
// saying why the device is in the state it is.
class FunctionCommand : public Tango::Command {
public:
    using Body = CORBA::Any* (*)(AdcCard&, Tango::Command&, const CORBA::Any&);
    FunctionCommand(const char* commandName, Tango::CmdArgType in, Tango::CmdArgType out,
                    const char* inDescription, const char* outDescription, Tango::DispLevel level,
                    std::initializer_list<Tango::DevState> allowed, Body body)
        : Tango::Command(commandName, in, out, inDescription, outDescription, level),
          allowed_(allowed),
          body_(body)
    {
    }
    CORBA::Any* execute(Tango::DeviceImpl* device, const CORBA::Any& in) override
    {
        return body_(Card(device), *this, in);
    }
    // dev_state() asks the session anew, so the rule is applied to the card's present state and
    // not to the last one pushed. Throwing instead of returning false lets the error carry
    // dev_status(), for example the reason of a FAULT.
    bool is_allowed(Tango::DeviceImpl* device, const CORBA::Any&) override
    {
        AdcCard& card = Card(device);
        const Tango::DevState state = card.dev_state();
        if (std::find(allowed_.begin(), allowed_.end(), state) != allowed_.end()) return true;
        Throw(Tango::API_CommandNotAllowed,
              "Command " + get_name() + " not allowed when the device is in " + StateName(state) +
                  " state: " + card.dev_status(),
              card.get_name() + " " + get_name());
    }

    CORBA::Any* Void() { return insert(); }
    // The returned Any takes over the array, so a command body must not free it afterwards.
    CORBA::Any* Array(Tango::DevVarULongArray* data) { return insert(data); }
    void Extract(const CORBA::Any& in, Tango::DevDouble& value) { extract(in, value); }

private:
    std::vector<Tango::DevState> allowed_;
    Body body_;
};

// TANGO's Init, which also tells its caller when the device's properties were
// refused (the device then stays in FAULT, saying so).
class InitCommand : public Tango::DevInitCmd {
public:
    InitCommand() : Tango::DevInitCmd("Init", Tango::DEV_VOID, Tango::DEV_VOID)
    {
        set_in_type_desc("no argument");
        set_out_type_desc(
            "nothing; a DevFailed naming the property when the device's properties are refused");
    }
    CORBA::Any* execute(Tango::DeviceImpl* device, const CORBA::Any& in) override
    {
        // The base command runs delete_device() and then init_device(). Outside the server's start
        // a refusal there does not throw, so it has to be looked for afterwards.
        CORBA::Any* out = Tango::DevInitCmd::execute(device, in);
        const std::string why = Card(device).Refusal();
        if (!why.empty()) {
            // The throw below replaces the answer, so the Any would have no owner left to free it.
            delete out;
            Throw("BadProperty", why, device->get_name() + " Init");
        }
        return out;
    }
};

// For bodies without a result. The cast holds because FunctionCommand::execute() passes itself as
// the command.
CORBA::Any* Done(Tango::Command& command) { return static_cast<FunctionCommand&>(command).Void(); }

void ReadSetting(AdcCard& card, Tango::Attribute& attribute, int slot, long long value)
{
    // set_value() keeps the address and not the number, so the value needs a place in the device
    // that outlives this call.
    card.longValue[slot] = static_cast<Tango::DevLong>(value);
    attribute.set_value(&card.longValue[slot]);
}

// One slot per attribute, so that two attributes read in one request keep their values.
template <long long (CardSession::*Get)() const, int kSlot>
void ReadSettingOf(AdcCard& card, Tango::Attribute& attribute)
{
    ReadSetting(card, attribute, kSlot, (card.Session().*Get)());
}

// A setting is applied, then kept in the database: where the database refuses
// it, the old value is put back, so that what the device runs with is always
// what it comes back with after a restart.
template <long long (CardSession::*Get)() const, void (CardSession::*Set)(long long), int kSlot>
void WriteSettingOf(AdcCard& card, Tango::WAttribute& attribute)
{
    Tango::DevLong value = 0;
    attribute.get_write_value(value);
    CardSession& session = card.Session();
    // Read before the new value is applied; afterwards the session could no longer say what to go
    // back to.
    const long long old = (session.*Get)();
    // A value the card refuses leaves here as a DevFailed, before the database or the clients hear
    // of it.
    card.Guarded(attribute.get_name().c_str(), [&] { (session.*Set)(value); });
    // With Length at 500 and a write of 800 that the database does not keep, the session goes back
    // to 500, no event is pushed and the client gets the error. The old value needs no Guarded():
    // the session was running with it a moment ago.
    try {
        card.Memorize(attribute, std::to_string(value));
    } catch (const Tango::DevFailed&) {
        (session.*Set)(old);
        throw;
    }
    // PushSetting() sends what is in the slot, so the slot must hold the new value before the
    // push.
    card.longValue[kSlot] = value;
    card.PushSetting(attribute);
}

// T must be the C++ type of the attribute's declared TANGO type, since TANGO reads the value
// through the address of store. store is a member of the device, with one for each line.
template <int kLine, class T>
void ReadLineOf(AdcCard& card, Tango::Attribute& attribute, T& store)
{
    store = static_cast<T>(
        card.Guarded(CardSession::LineName(kLine), [&] { return card.Session().ReadLine(kLine); }));
    attribute.set_value(&store);
}

// Unlike a setting, a line's value goes straight to the card: it is not kept in the database, no
// event is pushed and nothing is put back later.
template <int kLine, class T>
void WriteLineOf(AdcCard& card, Tango::WAttribute& attribute)
{
    T value = 0;
    attribute.get_write_value(value);
    card.Guarded(CardSession::LineName(kLine),
                 [&] { card.Session().WriteLine(kLine, static_cast<unsigned long>(value)); });
}

void ReadString(AdcCard& card, Tango::Attribute& attribute, int slot, std::string text)
{
    // TANGO takes the address of a char pointer, so both the text and the pointer to it must
    // outlive the call. The pointer is taken after the assignment, because that may give the
    // string another buffer.
    card.stringStore[slot] = std::move(text);
    card.stringValue[slot] = const_cast<char*>(card.stringStore[slot].c_str());
    attribute.set_value(&card.stringValue[slot]);
}

// The widest range of one setting over every card kind: the class's limits,
// which each device narrows to its own card's.
template <adccard::ValueRange adccard::CardKind::*Range>
std::string Widest(bool highest)
{
    // Kinds that allow 1 to 1000 and 16 to 4096 give 1 for the lowest and 4096 for the highest.
    // The search starts from the first kind, so the list must hold at least one.
    std::size_t count = 0;
    const adccard::CardKind* kinds = adccard::CardKinds(count);
    long long value = highest ? (kinds[0].*Range).highest : (kinds[0].*Range).lowest;
    for (std::size_t i = 1; i < count; ++i)
        value =
            highest ? std::max(value, (kinds[i].*Range).highest) : std::min(value, (kinds[i].*Range).lowest);
    return std::to_string(value);
}

}  // namespace

// Counts the points a card delivers at its highest length and not the length itself, because a row
// of Data holds delivered points.
long MaxPoints()
{
    std::size_t count = 0;
    const adccard::CardKind* kinds = adccard::CardKinds(count);
    long long most = 0;
    for (std::size_t i = 0; i < count; ++i)
        most = std::max(most, adccard::PointsDelivered(kinds[i], kinds[i].length.highest));
    return static_cast<long>(most);
}

// ---- the device -------------------------------------------------------------------

class AdcCard::Watcher : public omni_thread {
public:
    // The thread starts inside the constructor, so the device must be ready for Watch() by then;
    // init_device() therefore creates the watcher last. It is undetached so that delete_device()
    // can join it.
    explicit Watcher(AdcCard& device) : device_(device) { start_undetached(); }
    void* run_undetached(void*) override
    {
        device_.Watch();
        return nullptr;
    }

private:
    AdcCard& device_;
};

AdcCard::AdcCard(Tango::DeviceClass* cls, std::string& name)
    : Tango::Device_5Impl(cls, name.c_str(), kDescription)
{
    // TANGO's base constructor cannot reach this class's version, so the call is made here. A
    // refusal while the server starts throws out of this constructor, and no device comes to be.
    init_device();
}

// The base destructor can no longer reach this class's delete_device(). The watcher has to be
// stopped here, while the members it uses still exist.
AdcCard::~AdcCard() { delete_device(); }

// Runs a call on the session and returns its result. A Refused becomes a DevFailed that names the
// device and the origin; other exceptions pass through unchanged, among them the NoCard error that
// Session() may throw inside the call.
template <class F>
auto AdcCard::Guarded(const char* origin, F&& what) -> decltype(what())
{
    try {
        return what();
    } catch (const Refused& refused) {
        Throw(refused.reason, refused.text, get_name() + " " + origin);
    }
}

// Attributes and commands reach the session through here, so that a device whose properties were
// refused answers with the reason instead of following a null pointer.
CardSession& AdcCard::Session()
{
    if (!session_) Throw("NoCard", "the device has no card: " + refused_, get_name());
    return *session_;
}

PropertyValues AdcCard::ReadProperties()
{
    PropertyValues values;
    // Without a database the map stays empty, the same as when no property has been set.
    if (!Tango::Util::_UseDb) return values;
    std::size_t count = 0;
    const PropertyInfo* info = DevicePropertyInfo(count);
    Tango::DbData data;
    for (std::size_t i = 0; i < count; ++i) data.push_back(Tango::DbDatum(info[i].name));
    get_db_device()->get_property(data);
    // get_property() fills the entries in place, so data[i] still belongs to info[i]. A property
    // that is not set is left out of the map instead of being entered as empty text.
    for (std::size_t i = 0; i < count; ++i)
        if (!data[i].is_empty()) values[info[i].name] = data[i].value_string;
    return values;
}

// The device keeps no card, in FAULT saying why. While the server starts, the
// server ends instead: a lab that starts it learns at once.
void AdcCard::Refuse(const std::string& why)
{
    refused_ = why;
    ERROR_STREAM << "properties refused: " << why << std::endl;
    if (Tango::Util::instance()->is_svr_starting()) Throw("BadProperty", why, get_name() + " properties");
    // There must be no session by now: PushState() goes through dev_state(), which reports FAULT
    // only when the session is gone or faulty itself.
    set_state(Tango::FAULT);
    try {
        PushState();
    } catch (const Tango::DevFailed& failed) {
        // A failed push is only logged: the device is in FAULT all the same, and clients that read
        // State see it.
        Tango::Except::print_exception(failed);
    }
}

void AdcCard::init_device()
{
    set_change_event("State", true, false);
    set_archive_event("State", true, false);
    // Cleared first, so that an Init which succeeds leaves no reason behind from an earlier one
    // that did not.
    refused_.clear();
    DeviceProperties properties;
    try {
        properties = ParseDeviceProperties(ReadProperties());
    } catch (const PropertyError& error) {
        return Refuse(error.what());
    } catch (const Tango::DevFailed& failed) {
        return Refuse(std::string("its properties could not be read: ") + failed.errors[0].desc.in());
    }

    CardSetup setup;
    setup.cardType = properties.cardType;
    setup.port = properties.portBase;
    setup.deviceRoot = properties.deviceRoot;
    // -1 tells the session that no seed was given.
    setup.simulatedSeed = properties.simulatedSeed ? static_cast<long long>(*properties.simulatedSeed) : -1;
    session_ = std::make_unique<CardSession>(setup);
    try {
        session_->SetSensor(properties.sensor);
    } catch (const Refused& refused) {
        // Dropped before Refuse(), so that dev_state() and dev_status() speak of the refusal and
        // not of a session that was set up only in part.
        session_.reset();
        return Refuse("Sensor: " + refused.text);
    }
    ApplyLimits(session_->Kind());
    // Comes after the property's sensor, so that a sensor written by a client before the Init wins
    // over the property. It comes before the set points below, which have to show the values
    // carried over.
    CarrySettings();
    // Clients show a setting's set point beside its value: the one it runs with.
    try {
        Tango::MultiAttribute& attributes = *get_device_attr();
        attributes.get_w_attr_by_name("Length").set_write_value(
            static_cast<Tango::DevLong>(session_->Length()));
        attributes.get_w_attr_by_name("Accumulations")
            .set_write_value(static_cast<Tango::DevLong>(session_->Accumulations()));
        attributes.get_w_attr_by_name("Trigger").set_write_value(
            static_cast<Tango::DevLong>(session_->Trigger()));
        std::string sensor = session_->Sensor();
        attributes.get_w_attr_by_name("Sensor").set_write_value(sensor);
    } catch (const Tango::DevFailed& failed) {
        Tango::Except::print_exception(failed);
    }

    // Only at the first start. At a later Init shown_ still holds the last state pushed, so the
    // watcher compares the new one with what clients have really seen.
    if (!stateShown_) {
        // What a client first subscribes to; no one can have seen an earlier state.
        shown_ = TangoState(session_->State());
        stateShown_ = true;
    }
    INFO_STREAM << "serving the " << session_->Kind().title << (session_->Simulated() ? " (simulated)" : "")
                << ": " << session_->Status() << std::endl;
    // The count includes acquisitions from before an Init. With 5 carried over and pushed_ at 0,
    // the watcher would at once push the old data as if it were new.
    pushed_ = AcquisitionCount();
    // After an Init this is still true from delete_device(). It must be false before the thread
    // exists, or Watch() would return at once.
    stopping_ = false;
    // Last, because the thread uses the session, shown_ and pushed_ from its first round on.
    watcher_ = new Watcher(*this);
}

// The limits of the device's own card kind, for clients to show and TANGO to
// check. They reach the database only when they change.
void AdcCard::ApplyLimits(const adccard::CardKind& kind)
{
    const struct {
        const char* name;
        adccard::ValueRange range;
    } limits[] = {{"Length", kind.length}, {"Accumulations", kind.accumulations}, {"Trigger", kind.trigger}};
    for (const auto& l : limits) {
        // Each attribute has its own try, so limits that cannot be set for one do not keep the
        // others from theirs.
        try {
            Tango::WAttribute& attribute = get_device_attr()->get_w_attr_by_name(l.name);
            Tango::DevLong lowest = 0, highest = 0;
            attribute.get_min_value(lowest);
            attribute.get_max_value(highest);
            const auto wantedLowest = static_cast<Tango::DevLong>(l.range.lowest);
            const auto wantedHighest = static_cast<Tango::DevLong>(l.range.highest);
            if (lowest == wantedLowest && highest == wantedHighest) continue;
            // The minimum must stay below the maximum at every step.
            if (wantedLowest > highest) {
                // From 1..100 to 200..300, the new minimum 200 is above the old maximum 100, so
                // the maximum goes to 300 first.
                attribute.set_max_value(wantedHighest);
                attribute.set_min_value(wantedLowest);
            } else {
                // From 200..300 to 1..100, the minimum goes down to 1 first, which leaves room to
                // lower the maximum to 100.
                attribute.set_min_value(wantedLowest);
                attribute.set_max_value(wantedHighest);
            }
        } catch (const Tango::DevFailed& failed) {
            // The card still refuses what it cannot take; only the limits shown are old.
            WARN_STREAM << "the limits of " << l.name << " stay as they were: " << failed.errors[0].desc.in()
                        << std::endl;
        }
    }
}

void AdcCard::delete_device()
{
    // Set before Wake(), so that a watcher roused from its idle wait finds it true and leaves its
    // loop. The other way round it could go back to waiting.
    stopping_ = true;
    if (watcher_) {
        // A watcher exists only where init_device() got as far as a session, so session_ is not
        // null here.
        session_->Wake();
        // Waits until Watch() has returned. omni_thread's join() also deletes the thread object,
        // so the pointer is only cleared afterwards.
        watcher_->join(nullptr);
        watcher_ = nullptr;
    }
    if (session_) {
        // Kept for CarrySettings() at the next init_device(). If that Init is refused there is no
        // session the next time, this block is skipped and the settings saved here survive until
        // an Init succeeds.
        settings_ =
            Settings{session_->Length(), session_->Accumulations(), session_->Trigger(), session_->Sensor()};
        if (session_->AcquisitionCount() > 0) {
            // A new session counts from 0 again, so what this one counted is added to the total.
            // The last data are replaced only if this session has some; otherwise those carried
            // from an earlier session stay.
            before_ += session_->AcquisitionCount();
            carried_ = session_->Last();
        }
        INFO_STREAM << "the card is let go" << std::endl;
    }
    // Only after the join: the watcher uses the session without a check of its own.
    session_.reset();
}

// An Init takes the card again, not the settings: they stay as written, and as
// the database keeps them. One the card now taken cannot run (its kind changed)
// keeps the card's default, saying so.
void AdcCard::CarrySettings()
{
    // Empty at the first start, when there is no earlier session to take settings from.
    if (!settings_) return;
    const Settings& s = *settings_;
    const struct {
        const char* name;
        void (CardSession::*set)(long long);
        long long value;
    } numbers[] = {{"Length", &CardSession::SetLength, s.length},
                   {"Accumulations", &CardSession::SetAccumulations, s.accumulations},
                   {"Trigger", &CardSession::SetTrigger, s.trigger}};
    for (const auto& n : numbers) {
        // One try for each setting, so that a Length the new card refuses does not cost the
        // Trigger that it accepts.
        try {
            (session_.get()->*n.set)(n.value);
        } catch (const Refused& refused) {
            WARN_STREAM << n.name << " is back to its default: " << refused.text << std::endl;
        }
    }
    try {
        session_->SetSensor(s.sensor);
    } catch (const Refused& refused) {
        WARN_STREAM << "Sensor is back to the property's: " << refused.text << std::endl;
    }
}

// If 5 acquisitions ended before an Init and 1 after it, before_ is 5, the session says 1 and the
// result is 6. The number clients see therefore does not fall back at an Init.
std::uint64_t AdcCard::AcquisitionCount() { return before_ + Session().AcquisitionCount(); }

std::shared_ptr<const Acquisition> AdcCard::LastAcquisition()
{
    CardSession& session = Session();
    // Until the new session has an acquisition of its own, clients keep reading the last one from
    // before the Init, which matches the carried count.
    if (session.AcquisitionCount() == 0 && carried_) return carried_;
    return session.Last();
}

// Works the state out from the session at each call; a device without one is in FAULT. set_state()
// brings the copy kept by the base class into line with it.
Tango::DevState AdcCard::dev_state()
{
    const Tango::DevState state = session_ ? TangoState(session_->State()) : Tango::FAULT;
    set_state(state);
    return state;
}

Tango::ConstDevString AdcCard::dev_status()
{
    if (session_)
        status_ = session_->Status();
    else
        status_ = "The device's properties were refused: " + refused_ + ". Mend them and run Init.";
    // The caller gets a pointer into status_, so the text is kept in a member; it holds until the
    // next call.
    return status_.c_str();
}

void AdcCard::Memorize(Tango::WAttribute& attribute, const std::string& text)
{
    // While starting or restarting the device, TANGO writes back what the database holds.
    if (!Tango::Util::_UseDb || !attribute.is_memorized() || attribute.get_mem_value() == text) return;
    Tango::DbData data;
    data.push_back(Tango::DbDatum(attribute.get_name()));
    // The database expects the attribute's name with the number of properties that follow, here 1,
    // and then each property's name with its value. __value is the name under which TANGO keeps a
    // memorized value.
    data.back() << static_cast<short>(1);
    data.push_back(Tango::DbDatum("__value"));
    std::string value = text;
    data.back() << value;
    try {
        get_db_device()->put_attribute_property(data);
    } catch (const Tango::DevFailed& failed) {
        WARN_STREAM << attribute.get_name() << " " << text << " not applied: the database did not keep it"
                    << std::endl;
        // Adds this error on top of the database's own, so the client sees both. The writers catch
        // it, put the old value back and throw it on.
        Tango::Except::re_throw_exception(const_cast<Tango::DevFailed&>(failed), "NotMemorized",
                                          attribute.get_name() + " " + text +
                                              " is not applied: the database did not keep it, and a value it "
                                              "does not keep would be lost at "
                                              "the next start",
                                          get_name() + " " + attribute.get_name());
    }
}

void AdcCard::PushSetting(Tango::WAttribute& attribute)
{
    const std::string& name = attribute.get_name();
    try {
        // The position in names is the slot number attribute_factory() gives the attribute's
        // reader and writer, so the two must change together. A name that matches none is Sensor,
        // the other attribute pushed through here, whose text is in stringValue[0].
        for (int slot = 0; slot < 3; ++slot) {
            static const char* const names[] = {"Length", "Accumulations", "Trigger"};
            if (name != names[slot]) continue;
            DEBUG_STREAM << name << " set to " << longValue[slot] << std::endl;
            push_change_event(name, &longValue[slot]);
            push_archive_event(name, &longValue[slot]);
            return;
        }
        DEBUG_STREAM << name << " set to " << stringValue[0] << std::endl;
        push_change_event(name, &stringValue[0]);
        push_archive_event(name, &stringValue[0]);
    } catch (const Tango::DevFailed& failed) {
        // The setting is already applied and kept by now, so a failed push is logged and does not
        // make the client's write fail.
        Tango::Except::print_exception(failed);
    }
}

// The watcher thread's loop, which runs until delete_device() sets stopping_. Each round polls the
// card and compares the count and the state with what was last pushed; the device's monitor is
// taken only when one of them has changed.
void AdcCard::Watch()
{
    while (!stopping_) {
        session_->Poll();
        const Tango::DevState now = TangoState(session_->State());
        // Acquire polls the card itself while it holds the device, so an
        // acquisition may have ended since the last push: each is pushed once.
        if (AcquisitionCount() > pushed_ || now != shown_) {
            try {
                // The device's own monitor: clients' reads of the same attributes
                // wait for the push, and it for them.
                Tango::TangoMonitor& monitor = get_dev_monitor();
                // Taken before the guard below is built: if the wait for the monitor throws, there
                // is nothing to release.
                monitor.get_monitor();
                // Gives the monitor back when the block is left, also when a push throws;
                // otherwise clients' requests to the device would be shut out.
                struct Release {
                    Tango::TangoMonitor& m;
                    ~Release() { m.rel_monitor(); }
                } release{monitor};
                // Checked again because a change of state alone also leads here. Data go before
                // the state, so the event that reports the end of RUNNING follows the one with the
                // results.
                if (AcquisitionCount() > pushed_) PushData();
                PushState();
            } catch (const Tango::DevFailed& failed) {
                // A client that cannot take the event is its own business; the
                // acquisition's data stay readable.
                Tango::Except::print_exception(failed);
            }
        }
        // While running, the end is looked for often (a poll is one request);
        // while idle, a Start wakes the watcher at once.
        if (now == Tango::RUNNING)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        else
            session_->WaitWhileIdle(std::chrono::milliseconds(20));
    }
}

// Tells the clients of a state they have not seen, and the log.
void AdcCard::PushState()
{
    // Asked anew instead of taken from Watch(), since the state may have changed while the thread
    // waited for the monitor.
    const Tango::DevState now = dev_state();
    if (now == shown_) return;
    if (now == Tango::FAULT) {
        ERROR_STREAM << "FAULT: " << dev_status() << std::endl;
    } else {
        INFO_STREAM << StateName(shown_) << " -> " << StateName(now) << ": " << dev_status() << std::endl;
    }
    // Set before the pushes, so that a push which throws is not tried again in each round of the
    // watcher.
    shown_ = now;
    stateShown_ = true;
    push_change_event("State");
    push_archive_event("State");
}

void AdcCard::PushData()
{
    // Keeps the words alive while TANGO reads them for the event. It is separate from the image
    // that a client's read holds, so that neither lets go of the other's buffer. The false in the
    // push below tells TANGO not to free them.
    eventImage_ = LastAcquisition();
    const Acquisition& last = *eventImage_;
    const std::uint64_t number = AcquisitionCount();
    eventCount_ = static_cast<Tango::DevLong64>(number);
    // Noted before the pushes: if one of them throws, the watcher does not send the same
    // acquisition again and again.
    pushed_ = number;
    DEBUG_STREAM << "acquisition " << number << " ended: " << last.points << " points" << std::endl;
    push_change_event("Data", const_cast<Tango::DevULong*>(last.words.data()), static_cast<long>(last.points),
                      2, false);
    // The counter of a data-ready event has 32 bits, while the AcquisitionCount event below
    // carries all 64.
    push_data_ready_event("Data", static_cast<Tango::DevLong>(number));
    push_change_event("AcquisitionCount", &eventCount_);
    push_archive_event("AcquisitionCount", &eventCount_);
}

void AdcCard::Start()
{
    CardSession& session = Session();
    Guarded("Start", [&] { session.Start(); });
    // Plus 1 gives the number the acquisition will have once it ends: after 5 that ended, this one
    // is logged as 6.
    DEBUG_STREAM << "acquisition " << AcquisitionCount() + 1 << " started: " << session.Length()
                 << " points x " << session.Accumulations() << " accumulations, trigger " << session.Trigger()
                 << std::endl;
}

// Starts an acquisition and holds the caller until it ends, fails or runs out of time. The loop
// polls the card itself and does not rely on the watcher, which cannot push while this request
// holds the device's monitor.
Tango::DevVarULongArray* AdcCard::Acquire(double seconds)
{
    // Written as a negated condition so that NaN is refused too. 0 is outside the range and 3600
    // is still within it.
    if (!(seconds > 0 && seconds <= 3600))
        Throw("OutOfRange", "Acquire's time limit " + std::to_string(seconds) + " s is outside 0 to 3600 s",
              get_name() + " Acquire");
    CardSession& session = Session();
    // Read before Start(), so that growth of the count marks the end of this acquisition, whether
    // the poll that noticed it was made here or by the watcher.
    const std::uint64_t before = session.AcquisitionCount();
    Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (session.AcquisitionCount() > before) {
            // Holding the shared pointer keeps the words in place while they are copied, even if
            // the session moves on to another acquisition.
            const std::shared_ptr<const Acquisition> last = session.Last();
            // Handed to the caller as a plain pointer; the Acquire command puts it into an Any,
            // which then owns it.
            auto* out = new Tango::DevVarULongArray();
            out->length(static_cast<CORBA::ULong>(last->words.size()));
            std::copy(last->words.begin(), last->words.end(), out->get_buffer());
            return out;
        }
        session.Poll();
        // Checked right after the poll, so that a failed card is reported at once and not as a
        // timeout when the limit is reached.
        if (session.State() == CardState::Fault)
            Throw("CardFault", "the acquisition failed: " + session.Status(), get_name() + " Acquire");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A refusal of the stop is swallowed so that it does not take the place of the timeout, which
    // is the error the client needs to see.
    try {
        session.Stop();
    } catch (const Refused&) {
    }
    WARN_STREAM << "an acquisition outlived Acquire's limit of " << seconds << " s and was stopped"
                << std::endl;
    Throw("Timeout", "the acquisition did not end within " + std::to_string(seconds) + " s; it was stopped",
          get_name() + " Acquire");
}

// ---- the class ----------------------------------------------------------------------

AdcCardClass* AdcCardClass::instance_ = nullptr;

AdcCardClass::AdcCardClass(std::string& className) : Tango::DeviceClass(className)
{
    doc_url = ADC_TANGO_DOC_URL;
    set_type("ADC acquisition card");
    std::size_t count = 0;
    const PropertyInfo* info = DevicePropertyInfo(count);
    // Gives TANGO's configuration tools the name, description and default of each property from
    // the same table that ReadProperties() asks the database with, so the two lists cannot drift
    // apart.
    for (std::size_t i = 0; i < count; ++i) {
        std::string property = info[i].name, description = info[i].description,
                    defaultValue = info[i].defaultValue;
        add_wiz_dev_prop(property, description, defaultValue);
    }
}

// Creates the class object at the first call and returns the same one afterwards; the name passed
// to a later call has no effect.
AdcCardClass* AdcCardClass::Init(const char* className)
{
    if (!instance_) {
        std::string n = className;
        instance_ = new AdcCardClass(n);
    }
    return instance_;
}

void AdcCardClass::device_factory(const Tango::DevVarStringArray* names)
{
    // Creates all the devices before the first is exported, so a device whose properties are
    // refused at the start stops the server before clients can reach its neighbours.
    for (CORBA::ULong i = 0; i < names->length(); ++i) {
        std::string deviceName = (*names)[i].in();
        device_list.push_back(new AdcCard(this, deviceName));
    }
    for (CORBA::ULong i = 0; i < names->length(); ++i) {
        // The new devices are the last ones in the list. With 3 there already and 2 new names, the
        // indexes are 5 - 2 + 0 = 3 and 4.
        Tango::DeviceImpl* device = device_list[device_list.size() - names->length() + i];
        // With a real database the export is registered there. Without one, or with a property
        // file in its place, the device is exported under its name so that clients can address it
        // directly.
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
            export_device(device);
        else
            export_device(device, device->get_name().c_str());
    }
}

void AdcCardClass::attribute_factory(std::vector<Tango::Attr*>& attributes)
{
    using Kind = adccard::CardKind;
    // The number in the template arguments is the slot in longValue: 0, 1 and 2 for the three
    // numeric settings, in the order PushSetting() lists them. The strings from Widest() are
    // temporaries that live until this statement ends, which is enough because the constructor has
    // copied them by then.
    attributes.push_back(
        new ScalarAttr("Length", Tango::DEV_LONG, ReadSettingOf<&CardSession::Length, 0>,
                       WriteSettingOf<&CardSession::Length, &CardSession::SetLength, 0>,
                       {.description = "Sample points of the next acquisition, within the card's range",
                        .format = "%d",
                        .memorized = true,
                        .pushed = true,
                        .minimum = Widest<&Kind::length>(false).c_str(),
                        .maximum = Widest<&Kind::length>(true).c_str()}));
    attributes.push_back(
        new ScalarAttr("Accumulations", Tango::DEV_LONG, ReadSettingOf<&CardSession::Accumulations, 1>,
                       WriteSettingOf<&CardSession::Accumulations, &CardSession::SetAccumulations, 1>,
                       {.description = "Acquisitions accumulated into each point of the next acquisition",
                        .format = "%d",
                        .memorized = true,
                        .pushed = true,
                        .minimum = Widest<&Kind::accumulations>(false).c_str(),
                        .maximum = Widest<&Kind::accumulations>(true).c_str()}));
    attributes.push_back(new ScalarAttr("Trigger", Tango::DEV_LONG, ReadSettingOf<&CardSession::Trigger, 2>,
                                        WriteSettingOf<&CardSession::Trigger, &CardSession::SetTrigger, 2>,
                                        {.description = "The trigger mode byte Configure and Start pass on",
                                         .format = "%d",
                                         .expert = true,
                                         .memorized = true,
                                         .pushed = true,
                                         .minimum = Widest<&Kind::trigger>(false).c_str(),
                                         .maximum = Widest<&Kind::trigger>(true).c_str()}));
    // Follows the same steps as WriteSettingOf, but with text: apply, keep in the database, put
    // the old value back if that fails, then push.
    attributes.push_back(new ScalarAttr(
        "Sensor", Tango::DEV_STRING,
        [](AdcCard& card, Tango::Attribute& attribute) {
            ReadString(card, attribute, 0, card.Session().Sensor());
        },
        [](AdcCard& card, Tango::WAttribute& attribute) {
            Tango::DevString value = nullptr;
            attribute.get_write_value(value);
            // A null string is taken as empty text, so that SetSensor() decides about it and
            // std::string is not built from a null pointer.
            const std::string sensor = value ? value : "";
            CardSession& session = card.Session();
            const std::string old = session.Sensor();
            card.Guarded("Sensor", [&] { session.SetSensor(sensor); });
            try {
                card.Memorize(attribute, sensor);
            } catch (const Tango::DevFailed&) {
                session.SetSensor(old);
                throw;
            }
            // Taken from the session and not from the text written, so the event shows the sensor
            // as a later read would. The pointer is renewed after the assignment, as in
            // ReadString().
            card.stringStore[0] = session.Sensor();
            card.stringValue[0] = const_cast<char*>(card.stringStore[0].c_str());
            card.PushSetting(attribute);
        },
        {.description = "The temperature sensor Temperature reads: pt100, analog or tsic",
         .expert = true,
         .memorized = true,
         .pushed = true}));
    // TANGO polls this one and sends the events itself, so pushed is not set. With a threshold of
    // 0.1, a change from 20.00 to 20.15 is sent to clients and one to 20.05 is not. The archive
    // period of 600000 ms is 10 minutes.
    attributes.push_back(new ScalarAttr(
        "Temperature", Tango::DEV_DOUBLE,
        [](AdcCard& card, Tango::Attribute& attribute) {
            bool valid = false;
            card.temperatureValue =
                card.Guarded("Temperature", [&] { return card.Session().Temperature(valid); });
            // A converter at an end of its span is a saturated sensor: no number.
            if (!valid) {
                attribute.set_quality(Tango::ATTR_INVALID);
                return;
            }
            attribute.set_value(&card.temperatureValue);
        },
        nullptr,
        {.description = "The sensor's temperature; INVALID quality while the sensor is saturated",
         .unit = "degC",
         .format = "%.2f",
         .polled = 3000,
         .change = "0.1",
         .archiveChange = "0.5",
         .archivePeriod = "600000"}));
    attributes.push_back(new DataAttr());
    attributes.push_back(new ScalarAttr(
        "AcquisitionCount", Tango::DEV_LONG64,
        [](AdcCard& card, Tango::Attribute& attribute) {
            card.countValue = static_cast<Tango::DevLong64>(card.AcquisitionCount());
            attribute.set_value(&card.countValue);
        },
        nullptr,
        {.description =
             "Acquisitions that ended since the server started; data-ready events on Data carry it",
         .format = "%d",
         .pushed = true}));
    // Slot 7 keeps the value apart from the three settings in slots 0 to 2, so that reading them
    // in one request does not mix them up.
    attributes.push_back(new ScalarAttr("LastStatus", Tango::DEV_LONG,
                                        [](AdcCard& card, Tango::Attribute& attribute) {
                                            ReadSetting(card, attribute, 7, card.Session().LastStatusCode());
                                        },
                                        nullptr,
                                        {.description = "The card library's status code of the last request",
                                         .format = "%d",
                                         .expert = true}));
    // Slot 1 of the strings; slot 0 belongs to Sensor, and PushSetting() sends that one.
    attributes.push_back(new ScalarAttr("LastStatusName", Tango::DEV_STRING,
                                        [](AdcCard& card, Tango::Attribute& attribute) {
                                            ReadString(card, attribute, 1, card.Session().LastStatusName());
                                        },
                                        nullptr, {.description = "The name of LastStatus", .expert = true}));
    // The attribute's type has 32 bits for 24 relays, so the maximum 16777215, which is 0xFFFFFF,
    // makes TANGO refuse a value with higher bits set.
    attributes.push_back(new ScalarAttr("Relay", Tango::DEV_ULONG,
                                        [](AdcCard& card, Tango::Attribute& attribute) {
                                            ReadLineOf<CardSession::kRelay>(card, attribute, card.relayValue);
                                        },
                                        WriteLineOf<CardSession::kRelay, Tango::DevULong>,
                                        {.description = "The 24 relays (0 to 0xFFFFFF)",
                                         .format = "0x%06X",
                                         .expert = true,
                                         .minimum = "0",
                                         .maximum = "16777215"}));
    // 16 LEDs fill the 16-bit type exactly, so no limits are needed.
    attributes.push_back(new ScalarAttr("LED", Tango::DEV_USHORT,
                                        [](AdcCard& card, Tango::Attribute& attribute) {
                                            ReadLineOf<CardSession::kLed>(card, attribute, card.ledValue);
                                        },
                                        WriteLineOf<CardSession::kLed, Tango::DevUShort>,
                                        {.description = "The 16 LEDs", .format = "0x%04X", .expert = true}));
    // Key, PowerMonitor and Switch use byteValue 0, 1 and 2, so that one request can read all
    // three without one overwriting another.
    attributes.push_back(new ScalarAttr("Key", Tango::DEV_UCHAR,
                                        [](AdcCard& card, Tango::Attribute& attribute) {
                                            ReadLineOf<CardSession::kKey>(card, attribute, card.byteValue[0]);
                                        },
                                        WriteLineOf<CardSession::kKey, Tango::DevUChar>,
                                        {.description = "The key lines (the instrument drives them too)",
                                         .format = "0x%02X",
                                         .expert = true}));
    attributes.push_back(
        new ScalarAttr("PowerMonitor", Tango::DEV_UCHAR,
                       [](AdcCard& card, Tango::Attribute& attribute) {
                           ReadLineOf<CardSession::kPowerMonitor>(card, attribute, card.byteValue[1]);
                       },
                       WriteLineOf<CardSession::kPowerMonitor, Tango::DevUChar>,
                       {.description = "The power-monitor lines (the instrument drives them too)",
                        .format = "0x%02X",
                        .expert = true}));
    attributes.push_back(
        new ScalarAttr("Switch", Tango::DEV_UCHAR,
                       [](AdcCard& card, Tango::Attribute& attribute) {
                           ReadLineOf<CardSession::kSwitch>(card, attribute, card.byteValue[2]);
                       },
                       WriteLineOf<CardSession::kSwitch, Tango::DevUChar>,
                       {.description = "The optical switch: writes its position, reads back its status",
                        .format = "0x%02X",
                        .expert = true}));
    // Copied into a member before set_value(), for the same reason as the numbers: TANGO reads it
    // through its address later.
    attributes.push_back(new ScalarAttr(
        "SwitchReady", Tango::DEV_BOOLEAN,
        [](AdcCard& card, Tango::Attribute& attribute) {
            card.readyValue = card.Guarded("SwitchReady", [&] { return card.Session().SwitchReady(); });
            attribute.set_value(&card.readyValue);
        },
        nullptr, {.description = "Whether the optical switch is ready", .expert = true}));
}

void AdcCardClass::command_factory()
{
    // TANGO has already put State, Status and Init in the list. The loop variable is a reference
    // to the pointer, so the assignment below changes the list itself and InitCommand takes the
    // place of the standard Init.
    for (Tango::Command*& command : command_list) {
        const std::string& lower = command->get_lower_name();
        if (lower == "init") {
            delete command;
            command = new InitCommand();
        } else if (lower == "state") {
            command->set_in_type_desc("no argument");
            command->set_out_type_desc("ON idle, RUNNING acquiring, FAULT: Status says why");
        } else if (lower == "status") {
            command->set_in_type_desc("no argument");
            command->set_out_type_desc("the device's state in words, with the reason of a FAULT");
        }
    }
    const auto on = Tango::ON, running = Tango::RUNNING, fault = Tango::FAULT;
    // Allowed in FAULT as well, as a way to take a failed card again without an Init. If the
    // properties were refused there is no session to configure, and the client gets the NoCard
    // error.
    command_list.push_back(new FunctionCommand(
        "Configure", Tango::DEV_VOID, Tango::DEV_VOID, "no argument", "nothing: the card is taken again",
        Tango::EXPERT, {on, fault}, [](AdcCard& card, Tango::Command& c, const CORBA::Any&) {
            card.Guarded("Configure", [&] { card.Session().Configure(); });
            return Done(c);
        }));
    // Allowed only in ON, so a second Start during an acquisition is refused before it reaches the
    // card.
    command_list.push_back(new FunctionCommand("Start", Tango::DEV_VOID, Tango::DEV_VOID, "no argument",
                                               "nothing: the acquisition runs; Data's events bring its data",
                                               Tango::OPERATOR, {on},
                                               [](AdcCard& card, Tango::Command& c, const CORBA::Any&) {
                                                   card.Start();
                                                   return Done(c);
                                               }));
    // Also allowed in ON: an acquisition may end just before the client's Stop arrives, and the
    // state rule then does not turn that into an error.
    command_list.push_back(new FunctionCommand(
        "Stop", Tango::DEV_VOID, Tango::DEV_VOID, "no argument", "nothing: the acquisition is stopped",
        Tango::OPERATOR, {on, running}, [](AdcCard& card, Tango::Command& c, const CORBA::Any&) {
            card.Guarded("Stop", [&] { card.Session().Stop(); });
            return Done(c);
        }));
    command_list.push_back(new FunctionCommand(
        "StopAll", Tango::DEV_VOID, Tango::DEV_VOID, "no argument", "nothing: every acquisition is stopped",
        Tango::OPERATOR, {on, running}, [](AdcCard& card, Tango::Command& c, const CORBA::Any&) {
            card.Guarded("StopAll", [&] { card.Session().StopAll(); });
            return Done(c);
        }));
    // Runs inside the client's request and can take as long as the limit given. A client whose own
    // timeout is shorter gives up first, while the device goes on until the acquisition ends or
    // the limit is reached.
    command_list.push_back(
        new FunctionCommand("Acquire", Tango::DEV_DOUBLE, Tango::DEVVAR_ULONGARRAY,
                            "time limit in seconds (0 to 3600), under the client's own timeout",
                            "word 1 of every point, then word 2", Tango::OPERATOR, {on},
                            [](AdcCard& card, Tango::Command& c, const CORBA::Any& in) {
                                auto& command = static_cast<FunctionCommand&>(c);
                                Tango::DevDouble seconds = 0;
                                command.Extract(in, seconds);
                                return command.Array(card.Acquire(seconds));
                            }));
}

}  // namespace adctango
