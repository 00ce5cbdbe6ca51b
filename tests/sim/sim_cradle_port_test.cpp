// The IR cradle behind a Serial::Port: the handshake as the driver makes it
// (RTS off, probe, RTS on; then 0x07, speed code, 'Q'), then Q4 frames.
#include "CradlePortImpl.h"
#include "serial/Serial.h"

#include <gtest/gtest.h>

namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST(CradlePort, HandshakeAtTheCradleSpeedThenFramesAtTheLinkSpeed) {
  auto rig = std::make_shared<sim::CradleRig>(9600);
  Serial::Port port(std::make_unique<sim::CradlePortImpl>(rig));
  port.open();
  ASSERT_TRUE(port.isOpen());
  port.setDTR(true);
  port.setRTS(true);

  uint32_t found = 0;
  std::vector<uint32_t> silent;
  for (uint32_t speed : {115200u, 57600u, 38400u, 19200u, 9600u}) {
    port.setRTS(false);
    port.setBaudrate(speed);
    port.write(std::string("\x0F"));
    uint8_t b = 0;
    port.read(&b, 1);
    port.setRTS(true);
    if (b == 0x0F) {
      found = speed;
      break;
    }
    silent.push_back(speed);
  }
  ASSERT_EQ(found, 9600u);
  EXPECT_EQ(silent.size(), 4u);
  port.setRTS(false);
  port.write(std::string("\x07"));
  port.write(std::string("6"));
  port.write(std::string("Q"));
  port.setBaudrate(115200);
  port.setRTS(true);
  EXPECT_EQ(rig->cradle.linkSpeed(), 115200u);

  port.write(bytes({'P', 'I', 'N', 'G', 0x2E, 0x01, 0x0D}));
  EXPECT_EQ(port.readLine(2048, "\r"), std::string("ACKPING2105") + bytes({0xC5, 0x02, 0x0D}));

  // At another speed the terminal hears nothing.
  port.setBaudrate(57600);
  port.write(bytes({'P', 'I', 'N', 'G', 0x2E, 0x01, 0x0D}));
  EXPECT_EQ(port.readLine(2048, "\r"), "");
  EXPECT_EQ(rig->line.log().size(), 1u);
}

}  // namespace
