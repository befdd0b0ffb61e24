/*
 * Serves acquisition cards as Tango devices. Attributes and commands are small objects around
 * plain functions, which find the AdcCard, go through its CardSession and turn the session's
 * refusals into Tango exceptions. A watcher thread per device polls the session and pushes state,
 * data and count events, while Acquire polls within the client's request. Values that are read
 * stay in members of the device, because Tango keeps a pointer to them until the reply is built.
 * The session must exist before the watcher starts, and the watcher must be joined before the
 * session goes.
 */
#include "AdcCardDevice.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>

#include "AdcStatus.h"

namespace adctango {

namespace {

// Marked noreturn so that functions with a result, such as Guarded and Acquire, can end in a call
// to it.
[[noreturn]] void Throw(const std::string& reason, const std::string& text, const std::string& origin)
{
    Tango::Except::throw_exception(reason, text, origin);
}

// The cast is unchecked; it holds because device_factory creates only AdcCard objects for this
// class.
AdcCard& Card(Tango::DeviceImpl* device) { return *static_cast<AdcCard*>(device); }

// A scalar attribute whose reading and writing are two plain functions.
class ScalarAttr : public Tango::Attr {
public:
    using Reader = void (*)(AdcCard&, Tango::Attribute&);
    using Writer = void (*)(AdcCard&, Tango::WAttribute&);

    // A null writer makes the attribute read-only, so Tango does not call write() and no null test
    // is needed there. For a memorized attribute Tango stores the written value in its database,
    // and set_memorized_init(true) has it written again through the writer at start-up.
    ScalarAttr(const char* attrName, long attrType, Reader reader, Writer writer, const char* description,
               bool memorized = false)
        : Tango::Attr(attrName, attrType, writer ? Tango::READ_WRITE : Tango::READ),
          reader_(reader),
          writer_(writer)
    {
        Tango::UserDefaultAttrProp props;
        props.set_description(description);
        set_default_properties(props);
        if (memorized) {
            set_memorized();
            set_memorized_init(true);
        }
    }
    void read(Tango::DeviceImpl* device, Tango::Attribute& attribute) override
    {
        reader_(Card(device), attribute);
    }
    void write(Tango::DeviceImpl* device, Tango::WAttribute& attribute) override
    {
        writer_(Card(device), attribute);
    }
    // Requests pass in every card state; a refusal comes from the session, by way of Guarded.
    bool is_allowed(Tango::DeviceImpl*, Tango::AttReqType) override { return true; }

private:
    Reader reader_;
    Writer writer_;
};

class DataAttr : public Tango::ImageAttr {
public:
    // Attributes are made for the class and not for one device, so the width covers the largest of
    // all card kinds. Tango refuses a value larger than the declared maximum.
    DataAttr() : Tango::ImageAttr("Data", Tango::DEV_ULONG, Tango::READ, MaxPoints(), 2)
    {
        Tango::UserDefaultAttrProp props;
        props.set_description(
            "The last acquisition that ended: row 0 word 1, row 1 word 2 of each point (2 x points). "
            "Events: a data-ready event and a change event carrying the data at each acquisition's end.");
        set_default_properties(props);
    }
    void read(Tango::DeviceImpl* device, Tango::Attribute& attribute) override
    {
        AdcCard& card = Card(device);
        // The device holds its own shared pointer, so the words stay alive until Tango has sent
        // them, even when a newer acquisition becomes the session's last one.
        card.image = card.Session().Last();
        static_assert(sizeof(Tango::DevULong) == sizeof(std::uint32_t));
        const auto points = static_cast<long>(card.image->points);
        // The words lie row after row: with 1024 points, word 1 of point 0 is at index 0 and its
        // word 2 at index 1024. Without points both dimensions are 0. Tango does not free the
        // buffer.
        attribute.set_value(const_cast<Tango::DevULong*>(card.image->words.data()), points, points ? 2 : 0);
    }
    bool is_allowed(Tango::DeviceImpl*, Tango::AttReqType) override { return true; }
};

// The body also receives the command itself, since it packs its result and unpacks its argument
// through Void, Array and Extract.
class FunctionCommand : public Tango::Command {
public:
    using Body = CORBA::Any* (*)(AdcCard&, Tango::Command&, const CORBA::Any&);
    FunctionCommand(const char* commandName, Tango::CmdArgType in, Tango::CmdArgType out,
                    const char* inDescription, const char* outDescription, Body body)
        : Tango::Command(commandName, in, out, inDescription, outDescription, Tango::OPERATOR), body_(body)
    {
    }
    CORBA::Any* execute(Tango::DeviceImpl* device, const CORBA::Any& in) override
    {
        return body_(Card(device), *this, in);
    }
    bool is_allowed(Tango::DeviceImpl*, const CORBA::Any&) override { return true; }

    CORBA::Any* Void() { return insert(); }
    // The Any takes over the array, so it must come from the heap and not be used or freed
    // afterwards.
    CORBA::Any* Array(Tango::DevVarULongArray* data) { return insert(data); }
    void Extract(const CORBA::Any& in, Tango::DevDouble& value) { extract(in, value); }

private:
    Body body_;
};

// The downcast holds because a body gets its command from FunctionCommand::execute, which passes
// itself.
CORBA::Any* Done(Tango::Command& command) { return static_cast<FunctionCommand&>(command).Void(); }

// Tango gets a pointer into longValue, so a slot must not be shared: the settings use 0 to 2,
// LastStatus uses 7.
void ReadSetting(AdcCard& card, Tango::Attribute& attribute, int slot, long long value)
{
    card.longValue[slot] = static_cast<Tango::DevLong>(value);
    attribute.set_value(&card.longValue[slot]);
}

// One slot per attribute, so that two attributes read in one request keep their values.
template <long long (CardSession::*Get)() const, int kSlot>
void ReadSettingOf(AdcCard& card, Tango::Attribute& attribute)
{
    ReadSetting(card, attribute, kSlot, (card.Session().*Get)());
}

template <void (CardSession::*Set)(long long)>
void WriteSettingOf(AdcCard& card, Tango::WAttribute& attribute)
{
    Tango::DevLong value = 0;
    attribute.get_write_value(value);
    // A Refused from the setter reaches the client as a Tango exception whose origin names the
    // device and the attribute.
    card.Guarded(attribute.get_name().c_str(), [&] { (card.Session().*Set)(value); });
}

// `store` must be a member of the device, since its address is still needed after this call. When
// ReadLine is refused, Guarded throws before the store or the attribute is touched.
template <int kLine, class T>
void ReadLineOf(AdcCard& card, Tango::Attribute& attribute, T& store)
{
    store = static_cast<T>(
        card.Guarded(CardSession::LineName(kLine), [&] { return card.Session().ReadLine(kLine); }));
    attribute.set_value(&store);
}

template <int kLine, class T>
void WriteLineOf(AdcCard& card, Tango::WAttribute& attribute)
{
    T value = 0;
    attribute.get_write_value(value);
    card.Guarded(CardSession::LineName(kLine),
                 [&] { card.Session().WriteLine(kLine, static_cast<unsigned long>(value)); });
}

// Tango takes the address of a char pointer, so both the text and the pointer to it are kept in
// the device. The pointer is taken after the move, which may change where the characters lie. Slot
// 0 is Sensor, slot 1 LastStatusName.
void ReadString(AdcCard& card, Tango::Attribute& attribute, int slot, std::string text)
{
    card.stringStore[slot] = std::move(text);
    card.stringValue[slot] = const_cast<char*>(card.stringStore[slot].c_str());
    attribute.set_value(&card.stringValue[slot]);
}

}  // namespace

// Tries only the highest length of each kind, so it relies on PointsDelivered being greatest
// there.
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
    // An undetached omni_thread must be joined, and join deletes the object, so nothing else may
    // delete it. device_ is set before the thread starts.
    explicit Watcher(AdcCard& device) : device_(device) { start_undetached(); }
    void* run_undetached(void*) override
    {
        device_.Watch();
        return nullptr;
    }

private:
    AdcCard& device_;
};

AdcCard::AdcCard(Tango::DeviceClass* cls, std::string& name) : Tango::Device_5Impl(cls, name)
{
    // Tango's Init command calls delete_device and then init_device on the living object, so the
    // pair has to work repeatedly and not just here and in the destructor.
    init_device();
}

AdcCard::~AdcCard() { delete_device(); }

// Passes on the result of `what`, void included, and turns a Refused into a Tango exception; other
// exceptions go through unchanged. The return type is spelled out with decltype, so the functions
// above can call this before its definition.
template <class F>
auto AdcCard::Guarded(const char* origin, F&& what) -> decltype(what())
{
    try {
        return what();
    } catch (const Refused& refused) {
        Throw(refused.reason, refused.text, get_name() + " " + origin);
    }
}

CardSession& AdcCard::Session() { return *session_; }

void AdcCard::init_device()
{
    CardSetup setup;
    std::string sensor = "pt100";
    Tango::DbData data;
    // This order fixes the indexes used below, from data[0] for CardType to data[4] for Sensor.
    // Without a database the entries stay empty and the defaults hold.
    for (const char* name : {"CardType", "PortBase", "DeviceRoot", "Simulated", "Sensor"})
        data.push_back(Tango::DbDatum(name));
    if (Tango::Util::_UseDb) get_db_device()->get_property(data);
    Tango::DevLong cardType = kAdcWdmCard;
    Tango::DevLong port = setup.port;
    // 64 bits wide, because the largest seed, 4294967295, does not fit a DevLong. -1 stands for no
    // seed given, which keeps 0 usable as a seed.
    Tango::DevLong64 seed = -1;
    if (!data[0].is_empty()) data[0] >> cardType;
    if (!data[1].is_empty()) data[1] >> port;
    if (!data[2].is_empty()) data[2] >> setup.deviceRoot;
    if (!data[3].is_empty()) data[3] >> seed;
    if (!data[4].is_empty()) data[4] >> sensor;

    const std::string origin = get_name() + " properties";
    // Checked first, so that only the three listed types reach CardKindOf.
    if (cardType != kAdcLegacyCard && cardType != kAdcIsaCard && cardType != kAdcWdmCard)
        Throw("BadProperty", "CardType " + std::to_string(cardType) + " is no card type: 301, 302 or 303",
              origin);
    const adccard::CardKind& kind = adccard::CardKindOf(cardType);
    // The last port of the window must not pass 0xFFFF: a window of 16 ports may start at 0xFFF0
    // but not at 0xFFF1. The sum is made in long long, so a huge PortBase cannot overflow it.
    // Cards without ports skip the test.
    if (kind.portCard && (port < 0 || port + static_cast<long long>(kind.portWindow) - 1 > 0xFFFF))
        Throw(
            "BadProperty",
            "PortBase " + std::to_string(port) + " would put the " + kind.name + " card's ports past 0xFFFF",
            origin);
    if (seed < -1 || seed > 0xFFFFFFFFLL)
        Throw("BadProperty", "Simulated " + std::to_string(seed) + " is no seed: 0 to 4294967295", origin);
    setup.cardType = cardType;
    setup.port = port;
    setup.simulatedSeed = seed;

    session_ = std::make_unique<CardSession>(setup);
    try {
        session_->SetSensor(sensor);
    } catch (const Refused& refused) {
        // Without a session the device reports FAULT and "No card", instead of going on with a
        // sensor that was refused.
        session_.reset();
        Throw("BadProperty", "Sensor: " + refused.text, origin);
    }

    // True says that this code pushes the events itself; false turns off Tango's own test for a
    // change, so a push is not filtered by it. This has to be set before the watcher can push.
    set_change_event("State", true, false);
    set_change_event("Data", true, false);
    set_data_ready_event("Data", true);
    set_change_event("AcquisitionCount", true, false);
    // delete_device leaves this true, so it is cleared before the thread starts; otherwise Watch
    // would return at once.
    stopping_ = false;
    watcher_ = new Watcher(*this);
}

void AdcCard::delete_device()
{
    // The order matters: raise the flag, wake the watcher from its idle wait, join it, and only
    // then drop the session it uses. The join also deletes the Watcher, so the pointer is merely
    // cleared.
    stopping_ = true;
    if (watcher_) {
        session_->Wake();
        watcher_->join(nullptr);
        watcher_ = nullptr;
    }
    session_.reset();
}

Tango::DevState AdcCard::dev_state()
{
    // FAULT stands when there is no session.
    Tango::DevState state = Tango::FAULT;
    if (session_) switch (session_->State()) {
        case CardState::On:
            state = Tango::ON;
            break;
        case CardState::Running:
            state = Tango::RUNNING;
            break;
        case CardState::Fault:
            state = Tango::FAULT;
            break;
        }
    set_state(state);
    return state;
}

Tango::ConstDevString AdcCard::dev_status()
{
    // Kept in a member because the returned pointer must stay valid after the call.
    status_ = session_ ? session_->Status() : "No card";
    return status_.c_str();
}

// The state at entry counts as already shown, so only a later change is pushed. Poll comes before
// the checks, so that an end it finds is pushed in the same round.
void AdcCard::Watch()
{
    CardState shown = session_->State();
    while (!stopping_) {
        session_->Poll();
        const CardState now = session_->State();
        // Acquire polls the card itself while it holds the device, so an
        // acquisition may have ended since the last push: each is pushed once.
        if (session_->AcquisitionCount() > pushed_ || now != shown) {
            try {
                // The device's own monitor: clients' reads of the same attributes
                // wait for the push, and it for them.
                Tango::TangoMonitor& monitor = get_dev_monitor();
                monitor.get_monitor();
                // Created after get_monitor has returned: a failure to get the monitor releases
                // nothing, while a push that throws still releases it.
                struct Release {
                    Tango::TangoMonitor& m;
                    ~Release() { m.rel_monitor(); }
                } release{monitor};
                // Tested again because a change of state alone also leads here. Data go first, so
                // the event that a run is over follows its data.
                if (session_->AcquisitionCount() > pushed_) PushData();
                if (now != shown) PushState(now);
            } catch (const Tango::DevFailed& failed) {
                // A client that cannot take the event is its own business; the
                // acquisition's data stay readable.
                Tango::Except::print_exception(failed);
            }
            shown = now;
        }
        // While running, the end is looked for often (a poll is one request);
        // while idle, a Start wakes the watcher at once.
        if (now == CardState::Running)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        else
            session_->WaitWhileIdle(std::chrono::milliseconds(20));
    }
}

void AdcCard::PushState(CardState)
{
    // Refreshes the stored state, since push_change_event without a value sends what the device
    // holds. The state sent may be newer than the one Watch saw.
    dev_state();
    push_change_event("State");
}

void AdcCard::PushData()
{
    // Events have their own image and count, apart from those a read uses, and this pointer keeps
    // the words alive during the push.
    eventImage_ = session_->Last();
    const Acquisition& last = *eventImage_;
    eventCount_ = static_cast<Tango::DevLong64>(last.number);
    // Set before the pushes, so one that throws is not repeated each round. Only the last
    // acquisition is sent: if pushed_ was 3 and the last is number 5, one push covers both ends.
    pushed_ = last.number;
    // The final false leaves the words with eventImage_, so Tango does not free them.
    push_change_event("Data", const_cast<Tango::DevULong*>(last.words.data()), static_cast<long>(last.points),
                      2, false);
    push_data_ready_event("Data", static_cast<Tango::DevLong>(last.number));
    push_change_event("AcquisitionCount", &eventCount_);
}

Tango::DevVarULongArray* AdcCard::Acquire(double seconds)
{
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(seconds > 0 && seconds <= 3600))
        Throw("OutOfRange", "Acquire's time limit " + std::to_string(seconds) + " s is outside 0 to 3600 s",
              get_name() + " Acquire");
    // Read before Start, so that an end noticed at once, here or by the watcher, still counts as
    // new.
    const std::uint64_t before = session_->AcquisitionCount();
    Guarded("Acquire", [&] { session_->Start(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (session_->AcquisitionCount() > before) {
            const std::shared_ptr<const Acquisition> last = session_->Last();
            // Ownership passes to the caller; the Acquire command gives the array on to its Any.
            auto* out = new Tango::DevVarULongArray();
            out->length(static_cast<CORBA::ULong>(last->words.size()));
            std::copy(last->words.begin(), last->words.end(), out->get_buffer());
            return out;
        }
        session_->Poll();
        const CardState state = session_->State();
        if (state == CardState::Fault)
            Throw("CardFault", "the acquisition failed: " + session_->Status(), get_name() + " Acquire");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A refused Stop is swallowed so that the client gets the Timeout below.
    try {
        session_->Stop();
    } catch (const Refused&) {
    }
    Throw("Timeout", "the acquisition did not end within " + std::to_string(seconds) + " s; it was stopped",
          get_name() + " Acquire");
}

// ---- the class ----------------------------------------------------------------------

AdcCardClass* AdcCardClass::instance_ = nullptr;

AdcCardClass::AdcCardClass(std::string& className) : Tango::DeviceClass(className) {}

AdcCardClass* AdcCardClass::Init(const char* className)
{
    // One class object serves the process; the name matters only on the first call.
    if (!instance_) {
        std::string n = className;
        instance_ = new AdcCardClass(n);
    }
    return instance_;
}

void AdcCardClass::device_factory(const Tango::DevVarStringArray* names)
{
    for (CORBA::ULong i = 0; i < names->length(); ++i) {
        std::string deviceName = (*names)[i].in();
        device_list.push_back(new AdcCard(this, deviceName));
    }
    for (CORBA::ULong i = 0; i < names->length(); ++i) {
        // device_list may already hold devices, so the new ones are taken from its end: with 5 in
        // the list and 2 just added, indexes 3 and 4.
        Tango::DeviceImpl* device = device_list[device_list.size() - names->length() + i];
        // Without a database server the device name is passed as the CORBA object name, so that
        // clients can address the device directly.
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
            export_device(device);
        else
            export_device(device, device->get_name().c_str());
    }
}

// The Tango type given here must match the member whose address the reader passes to set_value,
// such as DEV_LONG64 and countValue, or the read fails. Length, Accumulations, Trigger and Sensor
// are memorized; Relay, LED and the other lines are not, so a restart does not write them again
// from stored values.
void AdcCardClass::attribute_factory(std::vector<Tango::Attr*>& attributes)
{
    attributes.push_back(new ScalarAttr(
        "Length", Tango::DEV_LONG, ReadSettingOf<&CardSession::Length, 0>,
        WriteSettingOf<&CardSession::SetLength>,
        "Sample points of the next acquisition; a value outside the card's range is refused", true));
    attributes.push_back(
        new ScalarAttr("Accumulations", Tango::DEV_LONG, ReadSettingOf<&CardSession::Accumulations, 1>,
                       WriteSettingOf<&CardSession::SetAccumulations>,
                       "Acquisitions accumulated into each point of the next acquisition", true));
    attributes.push_back(new ScalarAttr("Trigger", Tango::DEV_LONG, ReadSettingOf<&CardSession::Trigger, 2>,
                                        WriteSettingOf<&CardSession::SetTrigger>,
                                        "The trigger mode byte Configure and Start pass on", true));
    attributes.push_back(new ScalarAttr(
        "Sensor", Tango::DEV_STRING,
        [](AdcCard& card, Tango::Attribute& attribute) {
            ReadString(card, attribute, 0, card.Session().Sensor());
        },
        [](AdcCard& card, Tango::WAttribute& attribute) {
            Tango::DevString value = nullptr;
            attribute.get_write_value(value);
            const std::string sensor = value ? value : "";
            card.Guarded("Sensor", [&] { card.Session().SetSensor(sensor); });
        },
        "The temperature sensor Temperature reads: pt100, analog or tsic", true));
    attributes.push_back(new ScalarAttr(
        "Temperature", Tango::DEV_DOUBLE,
        [](AdcCard& card, Tango::Attribute& attribute) {
            bool valid = false;
            card.temperatureValue =
                card.Guarded("Temperature", [&] { return card.Session().Temperature(valid); });
            // A converter at an end of its span is a saturated sensor: no number.
            if (!valid) {
                // Tango accepts a read that sets no value only with INVALID quality, so this comes
                // before the early return.
                attribute.set_quality(Tango::ATTR_INVALID);
                return;
            }
            attribute.set_value(&card.temperatureValue);
        },
        nullptr, "The sensor's temperature in degC; INVALID quality while the sensor is saturated"));
    attributes.push_back(new DataAttr());
    attributes.push_back(new ScalarAttr(
        "AcquisitionCount", Tango::DEV_LONG64,
        [](AdcCard& card, Tango::Attribute& attribute) {
            card.countValue = static_cast<Tango::DevLong64>(card.Session().AcquisitionCount());
            attribute.set_value(&card.countValue);
        },
        nullptr, "Acquisitions that ended since the server started"));
    attributes.push_back(new ScalarAttr(
        "LastStatus", Tango::DEV_LONG,
        [](AdcCard& card, Tango::Attribute& attribute) {
            ReadSetting(card, attribute, 7, card.Session().LastStatusCode());
        },
        nullptr, "The card library's status code of the last request"));
    attributes.push_back(new ScalarAttr(
        "LastStatusName", Tango::DEV_STRING,
        [](AdcCard& card, Tango::Attribute& attribute) {
            ReadString(card, attribute, 1, card.Session().LastStatusName());
        },
        nullptr, "The name of LastStatus"));
    attributes.push_back(new ScalarAttr(
        "Relay", Tango::DEV_ULONG,
        [](AdcCard& card, Tango::Attribute& attribute) {
            // The lambda is needed because a Reader takes no store argument; it picks the member
            // that belongs to this line.
            ReadLineOf<CardSession::kRelay>(card, attribute, card.relayValue);
        },
        WriteLineOf<CardSession::kRelay, Tango::DevULong>, "The 24 relays (0 to 0xFFFFFF)"));
    attributes.push_back(new ScalarAttr(
        "LED", Tango::DEV_USHORT,
        [](AdcCard& card, Tango::Attribute& attribute) {
            ReadLineOf<CardSession::kLed>(card, attribute, card.ledValue);
        },
        WriteLineOf<CardSession::kLed, Tango::DevUShort>, "The 16 LEDs"));
    attributes.push_back(new ScalarAttr(
        "Key", Tango::DEV_UCHAR,
        [](AdcCard& card, Tango::Attribute& attribute) {
            ReadLineOf<CardSession::kKey>(card, attribute, card.byteValue[0]);
        },
        WriteLineOf<CardSession::kKey, Tango::DevUChar>, "The key lines (the instrument drives them too)"));
    attributes.push_back(new ScalarAttr(
        "PowerMonitor", Tango::DEV_UCHAR,
        [](AdcCard& card, Tango::Attribute& attribute) {
            ReadLineOf<CardSession::kPowerMonitor>(card, attribute, card.byteValue[1]);
        },
        WriteLineOf<CardSession::kPowerMonitor, Tango::DevUChar>,
        "The power-monitor lines (the instrument drives them too)"));
    attributes.push_back(new ScalarAttr(
        "Switch", Tango::DEV_UCHAR,
        [](AdcCard& card, Tango::Attribute& attribute) {
            ReadLineOf<CardSession::kSwitch>(card, attribute, card.byteValue[2]);
        },
        WriteLineOf<CardSession::kSwitch, Tango::DevUChar>,
        "The optical switch: writes its position, reads back its status"));
    attributes.push_back(new ScalarAttr(
        "SwitchReady", Tango::DEV_BOOLEAN,
        [](AdcCard& card, Tango::Attribute& attribute) {
            card.readyValue = card.Guarded("SwitchReady", [&] { return card.Session().SwitchReady(); });
            attribute.set_value(&card.readyValue);
        },
        nullptr, "Whether the optical switch is ready"));
}

// The lambdas capture nothing, so they convert to plain Body pointers. A command without a result
// still has to return an Any, which Done supplies.
void AdcCardClass::command_factory()
{
    command_list.push_back(new FunctionCommand("Configure", Tango::DEV_VOID, Tango::DEV_VOID, "", "",
                                               [](AdcCard& card, Tango::Command& c, const CORBA::Any&) {
                                                   card.Guarded("Configure",
                                                                [&] { card.Session().Configure(); });
                                                   return Done(c);
                                               }));
    command_list.push_back(new FunctionCommand("Start", Tango::DEV_VOID, Tango::DEV_VOID, "", "",
                                               [](AdcCard& card, Tango::Command& c, const CORBA::Any&) {
                                                   card.Guarded("Start", [&] { card.Session().Start(); });
                                                   return Done(c);
                                               }));
    command_list.push_back(new FunctionCommand("Stop", Tango::DEV_VOID, Tango::DEV_VOID, "", "",
                                               [](AdcCard& card, Tango::Command& c, const CORBA::Any&) {
                                                   card.Guarded("Stop", [&] { card.Session().Stop(); });
                                                   return Done(c);
                                               }));
    command_list.push_back(new FunctionCommand("StopAll", Tango::DEV_VOID, Tango::DEV_VOID, "", "",
                                               [](AdcCard& card, Tango::Command& c, const CORBA::Any&) {
                                                   card.Guarded("StopAll", [&] { card.Session().StopAll(); });
                                                   return Done(c);
                                               }));
    command_list.push_back(new FunctionCommand("Acquire", Tango::DEV_DOUBLE, Tango::DEVVAR_ULONGARRAY,
                                               "time limit in seconds", "word 1 of every point, then word 2",
                                               [](AdcCard& card, Tango::Command& c, const CORBA::Any& in) {
                                                   auto& command = static_cast<FunctionCommand&>(c);
                                                   Tango::DevDouble seconds = 0;
                                                   command.Extract(in, seconds);
                                                   // No Guarded here: Acquire guards its own Start and
                                                   // raises its other errors as Tango exceptions.
                                                   return command.Array(card.Acquire(seconds));
                                               }));
}

}  // namespace adctango
