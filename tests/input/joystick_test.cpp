// Joysticks over software-made sticks: enumeration and type, axis scaling from the ranges, the
// 3 ms poll interval, buttons, and acquisition on the first query.
#include <gtest/gtest.h>

#include "input/input_fixture.h"
#include "os/dinput/dinput.h"
#include "os/process/mmtimer.h"
#include "support/virtual_joystick.h"

namespace {

// Adds to the input fixture a way to build a JoystickDevice straight from DirectInput, so a test
// can apply axis ranges before the device reads them.
class Joysticks : public InputFixture {
 protected:
  // A joystick device over the stick at the system's joystick index `n`, with `ranges` applied
  // before the device reads them.
  std::unique_ptr<JoystickDevice> make(InputSystem& in, int32_t n,
                                       const os::DIPropRange* range = nullptr,
                                       uint32_t rangeCount = 0) {
    // Carries the wanted index into the enumeration callback through its context pointer and
    // brings back the instance GUID; ok stays false if fewer than n + 1 sticks are listed.
    struct Found {
      int32_t wanted;
      os::GUID guid;
      bool ok;
    } found{n, {}, false};
    const os::HRESULT listed = in.directInput->enumDevices(
        os::DIDEVTYPE_JOYSTICK,
        [](const os::DIDeviceInstance* d, void* c) -> int32_t {
          auto* f = static_cast<Found*>(c);
          // The post-decrement counts down the sticks to skip: with n = 1 the first call sees 1
          // and continues, and the second call sees 0 and takes that stick.
          if (f->wanted-- != 0) return os::DIENUM_CONTINUE;
          f->guid = d->instance;
          f->ok = true;
          return os::DIENUM_STOP;
        },
        &found, os::DIEDFL_ATTACHEDONLY);
    EXPECT_EQ(listed, os::DI_OK);
    EXPECT_TRUE(found.ok);
    std::unique_ptr<os::DirectInputDevice7> dev;
    EXPECT_EQ(in.directInput->createDeviceEx(found.guid, os::IID_IDirectInputDevice7A, dev),
              os::DI_OK);
    // If no device came back, the helper returns null so the caller's ASSERT_NE stops the test
    // instead of dereferencing it.
    if (!dev) return nullptr;
    EXPECT_EQ(dev->setCooperativeLevel(p->window(), os::DISCL_EXCLUSIVE | os::DISCL_FOREGROUND),
              os::DI_OK);
    // The data format is set before the ranges because DIPH_BYOFFSET offsets refer to fields of
    // that format.
    EXPECT_EQ(dev->setDataFormat(&os::c_dfDIJoystick), os::DI_OK);
    for (uint32_t i = 0; i < rangeCount; ++i)
      EXPECT_EQ(dev->setProperty(os::DIPROP_RANGE, &range[i].header), os::DI_OK);
    // Ownership of the DirectInput device moves into the JoystickDevice, which the test then owns.
    return std::make_unique<JoystickDevice>(&in, std::move(dev), 2);
  }
};

// Builds a DIPROP_RANGE property addressed by byte offset: the header sizes, the object's offset
// and DIPH_BYOFFSET, then min and max.
os::DIPropRange range_at(uint32_t offset, int32_t min, int32_t max) {
  return {{sizeof(os::DIPropRange), sizeof(os::DIPropHeader), offset, os::DIPH_BYOFFSET}, min, max};
}

TEST_F(Joysticks, EnumeratedInOrderWithTheirTypes) {
  VirtualJoystick pad(true, 2, 4);
  VirtualJoystick stick(false, 3, 4);
  ASSERT_TRUE(pad.attached() && stick.attached());
  InputSystem& in = open();
  // Only the two attached sticks count, so index 2 is out of range: its type is 0 and it has no
  // device.
  ASSERT_EQ(in.joystickCount(), 2);
  EXPECT_EQ(in.joystickType(0), 1);
  EXPECT_EQ(in.joystickType(1), 2);
  EXPECT_EQ(in.joystickType(2), 0);
  EXPECT_EQ(in.joystick(2), nullptr);
  // The stick has three axes: the other slots have no range and take 0..65535.
  const JoystickDevice& j = *in.joystick(1);
  // The loop also covers the stick's own three axes, so with no range set every slot, real or not,
  // expects min 0 and range 65535.
  for (int s = 0; s < 12; ++s) {
    EXPECT_EQ(j.axisMin[s], 0) << s;
    EXPECT_EQ(j.axisRange[s], 65535) << s;
  }
  // Opening neither polls nor acquires; both wait for the first query.
  EXPECT_EQ(j.lastPoll, 0u);
  EXPECT_EQ(j.acquired, 0);
}

TEST_F(Joysticks, AxesScaleFromTheRangesThroughTheSlotTable) {
  VirtualJoystick stick(false, 8, 4);
  ASSERT_TRUE(stick.attached());
  InputSystem& in = open();
  // State slot s (the field at offset 4 s) with its range and stick value, and the axis it feeds.
  const struct {
    uint32_t slot;
    int32_t min, max;
    int16_t value;
    int32_t axis;
    float expected;
  } cases[] = {
      {0, -1000, 1000, 32767, 0, 1.0f},  {1, -1000, 1000, -32768, 1, -1.0f},
      {2, 0, 65535, 0, 2, 1.0f / 65535}, {6, -50, 50, 32767, 3, 1.0f},
      {7, 0, 10, -32768, 4, -1.0f},      {3, -1000, 1000, 32767, 5, 1.0f},
      {4, 100, 300, 0, 6, 0.0f},         {5, 7, 7, 1234, 7, 0.0f},  // empty range: centred
  };
  std::vector<os::DIPropRange> ranges;
  // Offset 4 × slot addresses the slot-th LONG of DIJOYSTATE: lX, lY, lZ, lRx, lRy, lRz, then the
  // two sliders at slots 6 and 7.
  for (const auto& c : cases) ranges.push_back(range_at(4 * c.slot, c.min, c.max));
  auto j = make(in, 0, ranges.data(), static_cast<uint32_t>(ranges.size()));
  ASSERT_NE(j, nullptr);
  for (const auto& c : cases) {
    // The device copies each range into axisMin and axisRange (max − min) when it is made, before
    // any query.
    EXPECT_EQ(j->axisMin[c.slot], c.min) << c.slot;
    EXPECT_EQ(j->axisRange[c.slot], c.max - c.min) << c.slot;
    stick.setAxis(static_cast<int32_t>(c.slot), c.value);
  }
  // Extremes map to the ends of any range: 32767 gives 1 and -32768 gives -1. A middle value gives
  // 0 in 100..300, but 1/65535 in 0..65535, because that range holds an even number of values and
  // has no exact centre.
  j->update();
  ASSERT_NE(j->lastPoll, 0u) << "the first query acquired and polled";
  for (const auto& c : cases) EXPECT_FLOAT_EQ(j->axes[c.axis], c.expected) << "axis " << c.axis;
}

TEST_F(Joysticks, PolledAtMostEveryThreeMilliseconds) {
  VirtualJoystick stick(false, 2, 2);
  InputSystem& in = open();
  JoystickDevice& j = *in.joystick(0);
  // A static local needs no capture, so the lambda assigned to clock stays captureless.
  static uint32_t now;
  now = 1000;
  j.clock = [] { return now; };
  stick.setAxis(0, 32767);
  ASSERT_FLOAT_EQ(j.getAxis(0), 1.0f);
  stick.setAxis(0, -32768);
  // 1002 is 2 ms after the poll at 1000, short of 3, so the cached 1 stays; at 1003 the interval
  // is reached and the new value is read.
  now = 1002;
  EXPECT_FLOAT_EQ(j.getAxis(0), 1.0f) << "a query within 3 ms sees the previous values";
  now = 1003;
  EXPECT_FLOAT_EQ(j.getAxis(0), -1.0f);
}

TEST_F(Joysticks, ButtonsAndTheirEdges) {
  VirtualJoystick pad(true, 2, 32);
  InputSystem& in = open();
  JoystickDevice& j = *in.joystick(0);
  // Stick buttons count from 0 while keyDown and getKey count from 1, so button 0 is key 1 and
  // button 30 is key 31.
  pad.setButton(0, true);
  pad.setButton(30, true);
  pad.setButton(31, true);  // the 32nd button is not read
  EXPECT_TRUE(j.keyDown(1));
  EXPECT_TRUE(j.keyDown(31));
  EXPECT_EQ(j.hits[32], 0);
  // getKey hands out queued presses in order, one per call.
  EXPECT_EQ(j.getKey(), 1);
  EXPECT_EQ(j.getKey(), 31);
  // Sleeping past the 3 ms interval makes the next query poll again, and the still-held button
  // adds no second hit.
  os::sleep_ms(4);
  EXPECT_TRUE(j.keyDown(1));
  EXPECT_EQ(j.keyHit(1), 1) << "a held button is one press";
  pad.setButton(0, false);
  os::sleep_ms(4);
  EXPECT_FALSE(j.keyDown(1));
}

TEST_F(Joysticks, WithoutTheForegroundNothingChangesUntilALaterQuery) {
  VirtualJoystick stick(false, 2, 2);
  InputSystem& in = open();
  JoystickDevice& j = *in.joystick(0);
  // With the desktop in front the device cannot be acquired, so queries leave the state at its
  // initial zeros.
  os::set_foreground_window(os::desktop_window());
  stick.setAxis(1, 32767);
  stick.setButton(0, true);
  j.update();
  EXPECT_EQ(j.lastPoll, 0u) << "both polls failed";
  EXPECT_EQ(j.acquired, 0);
  EXPECT_EQ(j.axes[1], 0.0f);
  EXPECT_EQ(j.down[1], 0);

  // Back in front, the next query acquires and polls without any sleep.
  os::set_foreground_window(p->window());
  EXPECT_FLOAT_EQ(j.getAxis(1), 1.0f);
  EXPECT_EQ(j.acquired, 1);

  // Losing the foreground loses the stick; it comes back once the window does.
  os::set_foreground_window(os::desktop_window());
  stick.setAxis(1, -32768);
  // After the interval the poll fails and the acquisition is dropped, but the last axis value of 1
  // stays.
  os::sleep_ms(4);
  EXPECT_FLOAT_EQ(j.getAxis(1), 1.0f);
  EXPECT_EQ(j.acquired, 0);
  os::set_foreground_window(p->window());
  EXPECT_FLOAT_EQ(j.getAxis(1), -1.0f);
}

TEST_F(Joysticks, ResetAllResetsEveryJoystick) {
  VirtualJoystick stick(false, 2, 2);
  InputSystem& in = open();
  JoystickDevice& j = *in.joystick(0);
  // downEvent records a press on key 2 directly, with no stick event.
  j.downEvent(2);
  j.axes[0] = 0.5f;
  // resetAll clears the recorded hits and axes of each joystick the system holds.
  in.resetAll();
  EXPECT_EQ(j.hits[2], 0);
  EXPECT_EQ(j.axes[0], 0.0f);
}

}  // namespace
