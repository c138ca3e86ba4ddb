// SPDX-License-Identifier: GPL-3.0-or-later
// The robot's command handling: reads answer from the world's sensors, the other
// commands change the actuators and, for the motors and the brake, the wheels.
#include "rovanta/sim/robot.h"

#include "rovanta/sim/replies.h"

namespace RobotSim {

std::string Robot::handle(const Command &command)
{
    switch (command.kind) {
    case CommandKind::ReadBattery:
        return batteryReply(m_world.batteryVolts());
    case CommandKind::ReadObstacles:
        return obstaclesReply(m_world.obstacleBits(m_actuators.ir));
    case CommandKind::ReadButtons:
        return buttonsReply(m_button);
    case CommandKind::ReadCompass:
        return compassReply(m_world.compass());
    case CommandKind::ReadSonar:
        return sonarReply(m_world.sonarDistance());
    case CommandKind::ReadLineSensors:
        return lineSensorsReply(m_world.lineSensors());
    case CommandKind::ReadAnalog:
        return analogReply(command.index, m_world.analogInput(command.index));
    default:
        act(command);
        return std::string();
    }
}

void Robot::act(const Command &command)
{
    switch (command.kind) {
    case CommandKind::SetLed:
        m_actuators.led = command.value != 0;
        break;
    case CommandKind::SetIr:
        m_actuators.ir = command.value != 0;
        break;
    case CommandKind::MotorDuty:
        m_actuators.leftDuty = command.left;
        m_actuators.rightDuty = command.right;
        m_actuators.braked = false;
        m_world.setDuties(command.left, command.right);
        break;
    case CommandKind::Brake:
        // The brake holds the wheels until the next duty command.
        m_actuators.leftDuty = 0;
        m_actuators.rightDuty = 0;
        m_actuators.braked = true;
        m_actuators.brakeLeft = command.left;
        m_actuators.brakeRight = command.right;
        m_world.brake();
        break;
    case CommandKind::Buzzer:
        m_actuators.buzzerHz = command.value;
        m_actuators.buzzerStart = m_world.elapsed();
        break;
    case CommandKind::LcdLine:
        m_actuators.lcd[size_t(command.index & 1)] = command.text;
        break;
    case CommandKind::Servo:
        m_actuators.servos[size_t(bound(0, command.index, ServoCount - 1))] = command.value;
        break;
    default:
        break;
    }
}

bool Robot::buzzerSounding() const
{
    const double since = m_world.elapsed() - m_actuators.buzzerStart;
    return m_actuators.buzzerStart >= 0 && since < ToneLength;
}

} // namespace RobotSim
