// adc-card-sim.sys: the simulated WDM card as a kernel-mode driver. The card is
// the same model the in-process simulator and adc-card-driverd carry; this file
// is only what a WDM function driver adds to it:
//   - AddDevice creates the card's device over the root-enumerated device node
//     and registers the card's interface class, enabled while the card is
//     started and present, so the setup API's DIGCF_PRESENT lookup finds it;
//   - the card is granted to one open at a time: another open of the card while
//     one holds it is refused with STATUS_DEVICE_BUSY, and so is every request
//     of an open the system handed out although the driver refused it;
//   - device control (all buffered) and reads go to the model; Information is
//     the bytes the model answered, so the world side's short and overstated
//     answers reach the program as they are;
//   - a control device, ADC_CARD_SIM_CONTROL_PATH, takes the world side's text
//     commands by WriteFile and answers by ReadFile;
//   - removal (or surprise removal) disables the interface and fails the
//     requests of handles still open with STATUS_DEVICE_REMOVED; requests the
//     world side holds ("stall") are completed then, or cancelled with their
//     caller.
// The model is used under one mutex, with the floating-point state saved where
// the kernel asks for that.

#include "Ddk.h"

#include "CardClock.h"
#include "CardSimNames.h"
#include "TextSink.h"
#include "WdmCardCore.h"
#include "WdmCardWorld.h"

// The two pieces of the C++ runtime the model's code needs: constructing in
// memory the kernel gave, and the entry of an abstract function in a vtable.
inline void* operator new(size_t, void* where) noexcept { return where; }
extern "C" void __cxa_pure_virtual() { KeBugCheckEx(0xADC0DEADu, 0, 0, 0, 0); }

namespace {

constexpr GUID kCardInterface = {
    0x3D79E867, 0x86AA, 0x4371, {0x9E, 0x52, 0x41, 0xAE, 0x8E, 0xC5, 0xA1, 0x77}};
constexpr ULONG kPoolTag = 0x20434441;  // "ADC "
constexpr unsigned kHeldRequests = 8;

enum class Kind : ULONG { Card = 1, Control = 2 };

// A kernel thread that computes in floating point saves the state first. Wine
// runs drivers in a process of their own, whose floating-point state is its
// own, and leaves KeSaveFloatingPointState unimplemented (a call ends the
// process): there the state is not saved.
bool saveFloatingPoint = false;

bool RunningUnderWine()
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"\\Registry\\Machine\\Software\\Wine");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) return false;
    ZwClose(key);
    return true;
}

// The card keeps time by the performance counter, the clock a program reads with
// QueryPerformanceCounter (and std::chrono::steady_clock), so that the moments
// the card reports can be set against the program's own.
class PerformanceClock final : public adccard::CardClock {
public:
    uint64_t NowUs() override
    {
        LARGE_INTEGER frequency;
        const LARGE_INTEGER count = KeQueryPerformanceCounter(&frequency);
        return adccard::CounterToUs(static_cast<uint64_t>(count.QuadPart),
                                    static_cast<uint64_t>(frequency.QuadPart));
    }
};

struct CardDevice {
    Kind kind = Kind::Card;
    DEVICE_OBJECT* self = nullptr;
    DEVICE_OBJECT* lower = nullptr;
    DEVICE_OBJECT* control = nullptr;
    UNICODE_STRING interfaceName = {};
    bool interfaceEnabled = false;
    bool started = false;
    bool gone = false;
    KMUTEX lock;
    // The open the card is granted to.
    FILE_OBJECT* holder = nullptr;
    // Requests the world side holds unanswered.
    IRP* volatile held[kHeldRequests] = {};
    PerformanceClock clock;
    adccard::WdmCardCore card;
    adccard::WdmCardWorld world{card};
};

struct ControlDevice {
    Kind kind = Kind::Control;
    CardDevice* card = nullptr;
};

// What a read of one open of the control device gives: the answer of its last
// write, or the card's state when nothing was written yet.
struct Answer {
    char* text = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    size_t cursor = 0;
};

class AnswerSink final : public adccard::TextSink {
public:
    explicit AnswerSink(Answer& answer) : answer_(&answer)
    {
        answer_->length = 0;
        answer_->cursor = 0;
    }

private:
    void Put(const char* text, size_t length) override
    {
        Answer& a = *answer_;
        if (a.length + length > a.capacity) {
            size_t capacity = a.capacity ? 2 * a.capacity : 4096;
            while (capacity < a.length + length) capacity *= 2;
            auto* grown = static_cast<char*>(ExAllocatePoolWithTag(NonPagedPool, capacity, kPoolTag));
            // Without memory the answer ends where it could.
            if (!grown) return;
            if (a.length) __builtin_memcpy(grown, a.text, a.length);
            if (a.text) ExFreePoolWithTag(a.text, kPoolTag);
            a.text = grown;
            a.capacity = capacity;
        }
        __builtin_memcpy(a.text + a.length, text, length);
        a.length += length;
    }

    Answer* answer_;
};

Kind KindOf(DEVICE_OBJECT* device) { return *static_cast<Kind*>(device->DeviceExtension); }
CardDevice& CardOf(DEVICE_OBJECT* device) { return *static_cast<CardDevice*>(device->DeviceExtension); }
CardDevice& CardOfControl(DEVICE_OBJECT* device)
{
    return *static_cast<ControlDevice*>(device->DeviceExtension)->card;
}

NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information = 0)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Runs `f` on the card under its lock, with the floating-point state saved: the
// model computes its data and temperatures in floating point, which a kernel
// thread may not touch unsaved.
template <class F>
auto WithCard(CardDevice& c, F f)
{
    KeWaitForSingleObject(&c.lock, Executive, KernelMode, FALSE, nullptr);
    KFLOATING_SAVE fp;
    const bool saved = saveFloatingPoint && NT_SUCCESS(KeSaveFloatingPointState(&fp));
    const auto result = f();
    if (saved) KeRestoreFloatingPointState(&fp);
    KeReleaseMutex(&c.lock, FALSE);
    return result;
}

// The interface is there while the card is started, present and not gone; the
// setup API's lookup of present cards sees exactly that.
void UpdateInterface(CardDevice& c)
{
    const bool wanted = WithCard(c, [&] { return c.started && !c.gone && c.world.Present(); });
    if (wanted == c.interfaceEnabled || !c.interfaceName.Buffer) return;
    if (NT_SUCCESS(IoSetDeviceInterfaceState(&c.interfaceName, wanted ? TRUE : FALSE)))
        c.interfaceEnabled = wanted;
}

// ---- requests held by the world side ------------------------------------------

void NTAPI CancelHeld(DEVICE_OBJECT* device, IRP* irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    CardDevice& c = CardOf(device);
    // Whoever takes the request out of its slot completes it.
    for (IRP* volatile& slot : c.held)
        if (InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&slot), nullptr, irp) ==
            irp) {
            Complete(irp, STATUS_CANCELLED);
            return;
        }
}

// False when every slot is taken: the request is then answered as usual.
bool Hold(CardDevice& c, IRP* irp)
{
    for (IRP* volatile& slot : c.held) {
        if (InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&slot), irp, nullptr) !=
            nullptr)
            continue;
        IoMarkIrpPending(irp);
        IoSetCancelRoutine(irp, CancelHeld);
        // Cancelled before the routine was in place: nobody else will finish it.
        if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) &&
            InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&slot), nullptr, irp) == irp)
            Complete(irp, STATUS_CANCELLED);
        return true;
    }
    return false;
}

void ReleaseHeld(CardDevice& c, NTSTATUS status)
{
    for (IRP* volatile& slot : c.held) {
        IRP* irp =
            static_cast<IRP*>(InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&slot), nullptr));
        if (!irp) continue;
        IoSetCancelRoutine(irp, nullptr);
        Complete(irp, status);
    }
}

// ---- the card -----------------------------------------------------------------

NTSTATUS CardCreate(CardDevice& c, IRP* irp)
{
    FILE_OBJECT* file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    const NTSTATUS status = WithCard(c, [&] {
        if (c.gone || !c.world.Present()) return STATUS_NO_SUCH_DEVICE;
        if (c.holder && c.holder != file) return STATUS_DEVICE_BUSY;
        if (!c.holder) {
            c.holder = file;
            c.world.Opened();
        }
        return STATUS_SUCCESS;
    });
    return Complete(irp, status);
}

// The holder's handle is closed (cleanup) or its last reference goes (close):
// either way the card is free again.
NTSTATUS CardRelease(CardDevice& c, IRP* irp)
{
    FILE_OBJECT* file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    WithCard(c, [&] {
        if (file && c.holder == file) {
            c.holder = nullptr;
            c.world.Closed();
        }
        return 0;
    });
    return Complete(irp, STATUS_SUCCESS);
}

// What a request of `file` meets before the card: a card that is gone, an open
// that does not hold it, or the world side holding the request.
enum class Gate { Pass, Gone, Busy, Held };

Gate Admit(CardDevice& c, FILE_OBJECT* file)
{
    return WithCard(c, [&] {
        if (c.gone) return Gate::Gone;
        if (c.holder != file) return Gate::Busy;
        return c.world.TakeStall() ? Gate::Held : Gate::Pass;
    });
}

NTSTATUS CardRequest(CardDevice& c, IRP* irp, bool read)
{
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    switch (Admit(c, stack->FileObject)) {
    case Gate::Gone:
        return Complete(irp, STATUS_DEVICE_REMOVED);
    case Gate::Busy:
        return Complete(irp, STATUS_DEVICE_BUSY);
    case Gate::Held:
        if (Hold(c, irp)) return STATUS_PENDING;
        return Complete(irp, STATUS_IO_DEVICE_ERROR);
    case Gate::Pass:
        break;
    }
    auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    uint32_t answered = 0;
    bool ok;
    if (read) {
        const ULONG length = stack->Parameters.Read.Length;
        ok = WithCard(c, [&] { return c.card.Read(buffer, length, answered); });
    } else {
        const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
        const ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
        const ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
        // Only a buffered code has its data in the system buffer; any other is
        // none of the card's and reaches the model without data.
        uint8_t* data = METHOD_FROM_CTL_CODE(code) == METHOD_BUFFERED ? buffer : nullptr;
        ok = WithCard(c, [&] { return c.card.Control(code, data, in, data, out, answered); });
    }
    return ok ? Complete(irp, STATUS_SUCCESS, answered) : Complete(irp, STATUS_IO_DEVICE_ERROR);
}

// ---- the control device -------------------------------------------------------

NTSTATUS ControlCreate(CardDevice& c, IRP* irp)
{
    auto* answer = static_cast<Answer*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Answer), kPoolTag));
    if (!answer) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
    new (answer) Answer;
    WithCard(c, [&] {
        AnswerSink sink(*answer);
        c.world.Status(sink);
        return 0;
    });
    IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext = answer;
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS ControlClose(IRP* irp)
{
    FILE_OBJECT* file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (auto* answer = file ? static_cast<Answer*>(file->FsContext) : nullptr) {
        if (answer->text) ExFreePoolWithTag(answer->text, kPoolTag);
        ExFreePoolWithTag(answer, kPoolTag);
        file->FsContext = nullptr;
    }
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS ControlWrite(CardDevice& c, IRP* irp)
{
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    auto* answer = static_cast<Answer*>(stack->FileObject->FsContext);
    const ULONG length = stack->Parameters.Write.Length;
    const auto* text = static_cast<const char*>(irp->AssociatedIrp.SystemBuffer);
    if (!answer || (length && !text)) return Complete(irp, STATUS_INVALID_PARAMETER);
    const bool ok = WithCard(c, [&] {
        AnswerSink sink(*answer);
        return c.world.Command(text, length, sink);
    });
    UpdateInterface(c);
    if (!ok && answer->length && answer->text[answer->length - 1] == '\n')
        DbgPrint("adc-card-sim: %.*s", int(answer->length), answer->text);
    return ok ? Complete(irp, STATUS_SUCCESS, length) : Complete(irp, STATUS_INVALID_PARAMETER);
}

NTSTATUS ControlRead(IRP* irp)
{
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    auto* answer = static_cast<Answer*>(stack->FileObject->FsContext);
    if (!answer) return Complete(irp, STATUS_INVALID_PARAMETER);
    const size_t left = answer->length - answer->cursor;
    const size_t n = stack->Parameters.Read.Length < left ? stack->Parameters.Read.Length : left;
    if (n) __builtin_memcpy(irp->AssociatedIrp.SystemBuffer, answer->text + answer->cursor, n);
    answer->cursor += n;
    return Complete(irp, STATUS_SUCCESS, n);
}

// ---- dispatch -----------------------------------------------------------------

NTSTATUS NTAPI DispatchCreate(DEVICE_OBJECT* device, IRP* irp)
{
    if (KindOf(device) == Kind::Control) return ControlCreate(CardOfControl(device), irp);
    return CardCreate(CardOf(device), irp);
}

NTSTATUS NTAPI DispatchCleanup(DEVICE_OBJECT* device, IRP* irp)
{
    if (KindOf(device) == Kind::Control) return Complete(irp, STATUS_SUCCESS);
    return CardRelease(CardOf(device), irp);
}

NTSTATUS NTAPI DispatchClose(DEVICE_OBJECT* device, IRP* irp)
{
    if (KindOf(device) == Kind::Control) return ControlClose(irp);
    return CardRelease(CardOf(device), irp);
}

NTSTATUS NTAPI DispatchRead(DEVICE_OBJECT* device, IRP* irp)
{
    if (KindOf(device) == Kind::Control) return ControlRead(irp);
    return CardRequest(CardOf(device), irp, true);
}

NTSTATUS NTAPI DispatchWrite(DEVICE_OBJECT* device, IRP* irp)
{
    if (KindOf(device) == Kind::Control) return ControlWrite(CardOfControl(device), irp);
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS NTAPI DispatchDeviceControl(DEVICE_OBJECT* device, IRP* irp)
{
    if (KindOf(device) == Kind::Control) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    return CardRequest(CardOf(device), irp, false);
}

NTSTATUS NTAPI Signal(DEVICE_OBJECT*, IRP*, void* event)
{
    KeSetEvent(static_cast<KEVENT*>(event), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Hands a Plug and Play request to the device node below and waits for it.
NTSTATUS ForwardAndWait(CardDevice& c, IRP* irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, Signal, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(c.lower, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = irp->IoStatus.Status;
    }
    return status;
}

NTSTATUS PassDown(CardDevice& c, IRP* irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(c.lower, irp);
}

// The card is gone for its open handles: they fail from now on, and what the
// world side held is answered.
void Gone(CardDevice& c)
{
    WithCard(c, [&] { return c.gone = true; });
    UpdateInterface(c);
    ReleaseHeld(c, STATUS_DEVICE_REMOVED);
}

void DeleteControl(CardDevice& c)
{
    if (!c.control) return;
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, ADC_CARD_SIM_CONTROL_LINK);
    IoDeleteSymbolicLink(&link);
    IoDeleteDevice(c.control);
    c.control = nullptr;
}

NTSTATUS NTAPI DispatchPnp(DEVICE_OBJECT* device, IRP* irp)
{
    if (KindOf(device) == Kind::Control) {
        const NTSTATUS status = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    CardDevice& c = CardOf(device);
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        const NTSTATUS status = ForwardAndWait(c, irp);
        if (NT_SUCCESS(status)) {
            WithCard(c, [&] { return c.started = true; });
            UpdateInterface(c);
        }
        return Complete(irp, status, irp->IoStatus.Information);
    }
    // Removal is never refused: a card can be taken away with handles open, and
    // those then fail cleanly.
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(c, irp);
    case IRP_MN_SURPRISE_REMOVAL:
        Gone(c);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(c, irp);
    case IRP_MN_REMOVE_DEVICE: {
        Gone(c);
        DeleteControl(c);
        irp->IoStatus.Status = STATUS_SUCCESS;
        const NTSTATUS status = PassDown(c, irp);
        IoDetachDevice(c.lower);
        RtlFreeUnicodeString(&c.interfaceName);
        IoDeleteDevice(c.self);
        return status;
    }
    default:
        return PassDown(c, irp);
    }
}

NTSTATUS NTAPI DispatchPower(DEVICE_OBJECT* device, IRP* irp)
{
    PoStartNextPowerIrp(irp);
    if (KindOf(device) == Kind::Control) return Complete(irp, STATUS_SUCCESS);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(CardOf(device).lower, irp);
}

NTSTATUS CreateControl(DRIVER_OBJECT* driver, CardDevice& c)
{
    UNICODE_STRING name, link;
    RtlInitUnicodeString(&name, ADC_CARD_SIM_CONTROL_DEVICE);
    RtlInitUnicodeString(&link, ADC_CARD_SIM_CONTROL_LINK);
    DEVICE_OBJECT* control = nullptr;
    NTSTATUS status =
        IoCreateDevice(driver, sizeof(ControlDevice), &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &control);
    if (!NT_SUCCESS(status)) return status;
    new (control->DeviceExtension) ControlDevice;
    static_cast<ControlDevice*>(control->DeviceExtension)->card = &c;
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(control);
        return status;
    }
    control->Flags |= DO_BUFFERED_IO;
    control->Flags &= ~DO_DEVICE_INITIALIZING;
    c.control = control;
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI AddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* node)
{
    DEVICE_OBJECT* device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(CardDevice), nullptr, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    auto* c = new (device->DeviceExtension) CardDevice;
    c->self = device;
    c->card.SetClock(&c->clock);
    KeInitializeMutex(&c->lock, 0);
    status = IoRegisterDeviceInterface(node, &kCardInterface, nullptr, &c->interfaceName);
    if (NT_SUCCESS(status)) {
        c->lower = IoAttachDeviceToDeviceStack(device, node);
        if (!c->lower) status = STATUS_NO_SUCH_DEVICE;
    }
    if (NT_SUCCESS(status)) status = CreateControl(driver, *c);
    if (!NT_SUCCESS(status)) {
        if (c->lower) IoDetachDevice(c->lower);
        RtlFreeUnicodeString(&c->interfaceName);
        IoDeleteDevice(device);
        return status;
    }
    device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

// Every device went at its removal; there is nothing left to free.
void NTAPI Unload(DRIVER_OBJECT*) {}

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*)
{
    saveFloatingPoint = !RunningUnderWine();
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
    driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->DriverExtension->AddDevice = AddDevice;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}
