/*
 * Builds a fixed snapshot of the machine. It scans sysfs for Linux CD drives and the SCSI units on
 * their hosts, then appends virtual drives from the environment and the config. It then letters
 * the drives from D: and builds a registry that maps each letter to its mounted-device text.
 * Opening by letter or unit index creates a new device object on every call, and virtual drives
 * are wrapped in SharedDevice so every opener reaches the one shared device. CurrentMachine builds
 * a default machine on first use under a mutex, and MachineOverride swaps it and puts back the
 * previous one when it ends.
 */
#include "platform/Machine.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/AspiHost.h"
#include "platform/PassThrough.h"
#include "sector/Trim.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMountedDevicesKey = "SYSTEM\\MountedDevices";
constexpr const char* kCdInterfaceClass = "{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr char kFirstLetter = 'D';

// Forwards to a device shared by every opener (a virtual drive has one state).
class SharedDevice : public ScsiDevice {
 public:
  // The returned unique_ptr owns only this wrapper, and the shared_ptr keeps the virtual device
  // alive as long as any opener holds it.
  explicit SharedDevice(std::shared_ptr<ScsiDevice> device) : Device(std::move(device)) {}
  ExecResult Execute(std::span<const uint8_t> cdb, DataDirection direction, std::span<uint8_t> buffer,
                     uint32_t timeoutMs) override {
    return Device->Execute(cdb, direction, buffer, timeoutMs);
  }
  bool EndsWithinTimeout() const override { return Device->EndsWithinTimeout(); }

 private:
  std::shared_ptr<ScsiDevice> Device;
};

std::string Replace(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

std::string UpperName(const std::string& name) {
  std::string upper = name;
  // The cast to unsigned char keeps bytes above 0x7F out of toupper's negative-argument range.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::mutex CurrentMutex;
// A function-local static holds the current machine, and every reader or writer takes CurrentMutex
// first.
std::shared_ptr<const Machine>& CurrentSlot() {
  static std::shared_ptr<const Machine> machine;
  return machine;
}

}  // namespace

std::string MountedDeviceText(const CdDrive& drive) {
  // Virtual drives take their VirtualIndex as target, with bus and LUN 0.
  const uint32_t target = drive.Virtual ? static_cast<uint32_t>(drive.VirtualIndex) : drive.Address.Target;
  const uint32_t lun = drive.Virtual ? 0 : drive.Address.Lun;
  const uint32_t bus = drive.Virtual ? 0 : drive.Address.Channel;
  // Bus, target and LUN are joined without separators: bus 0, target 1, LUN 0 gives "010".
  std::string instance = "4&" + std::string(drive.Virtual ? "51a7e0" : "2b6e1d6") + "&0&" + std::to_string(bus) +
                         std::to_string(target) + std::to_string(lun);
  // Spaces become underscores in vendor, product and revision, and '/' in the product becomes '#':
  // "DVD/CD RW" gives "DVD#CD_RW".
  return "\\??\\SCSI#CdRom&Ven_" + Replace(drive.Vendor, ' ', '_') + "&Prod_" +
         Replace(Replace(drive.Product, ' ', '_'), '/', '#') + "&Rev_" + Replace(drive.Revision, ' ', '_') + "#" +
         instance + "#" + kCdInterfaceClass;
}

Machine::Machine(MachineConfig config) : Config(std::move(config)) {
  // A config without an SgSystem uses the real system calls.
  if (!Config.Sg) Config.Sg = RealSgSystem();
  if (Config.ReadEnvironment) {
    // An image that cannot be loaded gives no drive: the drive box does not list it.
    std::vector<std::string> unloaded;
    if (const char* list = std::getenv(kEmulatedDrivesVariable)) Virtuals = LoadEmulatedDrives(list, unloaded);
  }
  // Config drives follow the environment's, and once moved Virtuals is the list that every
  // VirtualIndex points into.
  for (auto& drive : Config.VirtualDrives) Virtuals.push_back(drive);
  Config.VirtualDrives.clear();

  // Linux drives are added before virtual ones, so they take the first letters.
  AddLinuxDrives();
  AddVirtualDrives();
  // Letters D: to Z:; drives beyond them stay unlettered.
  if (Drives.size() > static_cast<size_t>('Z' - kFirstLetter + 1)) Drives.resize('Z' - kFirstLetter + 1);
  for (size_t i = 0; i < Drives.size(); ++i) Drives[i].Letter = std::string(1, static_cast<char>(kFirstLetter + i)) + ":";
  // The registry is built after lettering because each entry is keyed by the drive's letter.
  Reg = Config.RegistryOverride ? Config.RegistryOverride : MountedDevicesRegistry();
}

void Machine::AddLinuxDrives() {
  // Two passes: the first letters devices of type 5 that have a node and records their hosts, and
  // the second adds every device on those hosts as a unit.
  const auto devices = ScanScsiDevices(Config.SysfsRoot);
  std::set<uint32_t> cdHosts;
  for (const auto& device : devices) {
    if (device.Type != 5) continue;
    // The block node is preferred, and the generic node is used when there is none.
    const std::string node = !device.BlockName.empty() ? device.BlockName : device.GenericName;
    if (node.empty()) continue;
    cdHosts.insert(device.Address.Host);
    CdDrive drive;
    drive.Address = device.Address;
    drive.Node = Config.DevRoot / node;
    drive.Vendor = Trim(device.Vendor);
    drive.Product = Trim(device.Model);
    drive.Revision = Trim(device.Revision);
    Drives.push_back(std::move(drive));
  }
  for (const auto& device : devices) {
    // ASPI addresses have no channel; a target or LUN it cannot carry is left out.
    if (!cdHosts.contains(device.Address.Host) || device.Address.Channel != 0 || device.Address.Target > 255 ||
        device.Address.Lun > 7) {
      continue;
    }
    ScsiUnit unit;
    unit.HostKey = device.Address.Host;
    unit.Target = static_cast<uint8_t>(device.Address.Target);
    unit.Lun = static_cast<uint8_t>(device.Address.Lun);
    unit.DeviceType = device.Type;
    // Type-5 units prefer the block node and others use the generic one, and a unit with neither
    // keeps an empty Node that OpenUnit refuses with kErrorFileNotFound.
    const std::string node = device.Type == 5 && !device.BlockName.empty() ? device.BlockName : device.GenericName;
    if (!node.empty()) unit.Node = Config.DevRoot / node;
    unit.EndsWithinTimeout = true;  // an SG_IO node
    Units.push_back(std::move(unit));
  }
}

void Machine::AddVirtualDrives() {
  // At most 256 virtual drives, since each one's index becomes its uint8 target.
  for (size_t i = 0; i < Virtuals.size() && i < 256; ++i) {
    CdDrive drive;
    drive.Virtual = true;
    drive.VirtualIndex = i;
    drive.Vendor = Trim(Virtuals[i].Vendor);
    drive.Product = Trim(Virtuals[i].Product);
    drive.Revision = Trim(Virtuals[i].Revision);
    Drives.push_back(std::move(drive));
    ScsiUnit unit;
    unit.HostKey = kAspiVirtualHost;
    unit.Target = static_cast<uint8_t>(i);
    unit.DeviceType = 5;
    unit.Virtual = true;
    unit.VirtualIndex = i;
    // A virtual drive with a null Device is marked false.
    unit.EndsWithinTimeout = Virtuals[i].Device && Virtuals[i].Device->EndsWithinTimeout();
    Units.push_back(std::move(unit));
  }
}

std::shared_ptr<const Registry> Machine::MountedDevicesRegistry() const {
  auto registry = std::make_shared<MemoryRegistry>();
  registry->AddKey(kMountedDevicesKey);
  for (const auto& drive : Drives) {
    // Each letter becomes a "\DosDevices\X:" value holding the UTF-16 bytes of the mounted-device
    // text.
    registry->SetBinary(kMountedDevicesKey, "\\DosDevices\\" + drive.Letter, ToUtf16Bytes(MountedDeviceText(drive)));
  }
  return registry;
}

Machine::~Machine() = default;

uint32_t Machine::GetDriveType(const std::string& rootPath) const {
  // The match ignores case, so "e:" and "E:\" both match drive E:, while "E:\x" does not.
  const std::string upper = UpperName(rootPath);
  for (const auto& drive : Drives) {
    if (upper == drive.Letter || upper == drive.Letter + "\\") return kDriveCdrom;
  }
  return kDriveNoRootDir;
}

std::unique_ptr<ScsiDevice> Machine::OpenNode(const fs::path& node, uint32_t access, uint32_t& error) const {
  // The node is opened for writing only when the access mask has kAccessWrite.
  return SgIoDevice::Open(node.string(), Config.Sg, (access & kAccessWrite) != 0, error);
}

std::unique_ptr<ScsiDevice> Machine::OpenDrive(const std::string& name, uint32_t access, uint32_t& error) const {
  const std::string upper = UpperName(name);
  for (const auto& drive : Drives) {
    // This is an exact match after upper-casing, so "E:\" finds no drive here.
    if (drive.Letter != upper) continue;
    if (drive.Virtual) {
      error = kErrorNone;
      return std::make_unique<SharedDevice>(Virtuals[drive.VirtualIndex].Device);
    }
    return OpenNode(drive.Node, access, error);
  }
  error = kErrorFileNotFound;
  return nullptr;
}

std::unique_ptr<ScsiDevice> Machine::OpenUnit(size_t index, uint32_t& error) const {
  if (index >= Units.size()) {
    error = kErrorFileNotFound;
    return nullptr;
  }
  const ScsiUnit& unit = Units[index];
  if (unit.Virtual) {
    error = kErrorNone;
    return std::make_unique<SharedDevice>(Virtuals[unit.VirtualIndex].Device);
  }
  if (unit.Node.empty()) {
    error = kErrorFileNotFound;
    return nullptr;
  }
  // Physical units are always opened for both read and write.
  return OpenNode(unit.Node, kAccessRead | kAccessWrite, error);
}

fs::path Machine::AspiModulePath() const {
  if (!Config.AspiModule.empty()) return Config.AspiModule;
  std::error_code ec;
  // If reading the link fails, the file next to the program is never looked for.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = self.parent_path() / "QuarnelAspi.so";
    if (fs::exists(beside, ec)) return beside;
  }
#ifdef QNL_ASPI_BUILD_PATH
  return QNL_ASPI_BUILD_PATH;
#else
  return "QuarnelAspi.so";
#endif
}

std::shared_ptr<const Machine> CurrentMachine() {
  std::lock_guard lock(CurrentMutex);
  auto& slot = CurrentSlot();
  // The default machine is built inside the lock, so two threads never build one each.
  if (!slot) slot = std::make_shared<const Machine>(MachineConfig{});
  return slot;
}

MachineOverride::MachineOverride(std::shared_ptr<const Machine> machine) {
  std::lock_guard lock(CurrentMutex);
  // Previous may be null, and then the first CurrentMachine after this guard ends builds a new
  // default machine.
  Previous = std::move(CurrentSlot());
  CurrentSlot() = std::move(machine);
}

MachineOverride::~MachineOverride() {
  std::lock_guard lock(CurrentMutex);
  CurrentSlot() = std::move(Previous);
}

}  // namespace platform
