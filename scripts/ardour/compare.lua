-- Compares the Ardour exports of ardour-export-check with the rendered
-- stems, for ardour7-lua:  compare.lua <work folder>
-- The expected master bus is the plug-in's Mix as the plug-in computes it,
-- in 32-bit floats: each stem times (gain x fade), summed Drums, Bass,
-- Music, Voice. The gains are the ones Ardour stored in the session (its
-- round trip through the normalized value turns 1.0 into 0.99999988).
-- Ardour rolls the session for a moment before the first exported sample,
-- so the loop's fade-in and the gain ramp are over by then: the export is
-- the loop at full level from its first sample, at the song position.
local work = arg[1]
local RATE = 48000
local STEMS = {"drums", "bass", "music", "voice"}
local GAIN_IDS = {"95864205", "3016415", "104263205", "112386354"}

local function f32(x) return (string.unpack("<f", string.pack("<f", x))) end
local FADE_STEP = f32(1.0 / f32(RATE * f32(0.005)))  -- 5 ms, as the plug-in computes it

local function slurp(path)
  local f = assert(io.open(path, "rb"), "cannot open " .. path)
  local data = f:read("a")
  f:close()
  return data
end

-- A 32-bit float stereo WAV: the sample data and a reader of value i (0-based, interleaved).
local function wav(path)
  local data = slurp(path)
  assert(data:sub(1, 4) == "RIFF" and data:sub(9, 12) == "WAVE", path .. " is not a WAV file")
  local pos, format, samples = 13, nil, nil
  while pos + 8 <= #data do
    local id, size = data:sub(pos, pos + 3), string.unpack("<I4", data, pos + 4)
    if id == "fmt " then
      local tag, channels, rate, _, _, bits = string.unpack("<I2I2I4I4I2I2", data, pos + 8)
      format = {tag = tag, channels = channels, rate = rate, bits = bits}
    elseif id == "data" then
      samples = {first = pos + 8, count = size // 4}
    end
    pos = pos + 8 + size + (size % 2)
  end
  assert(format and samples, path .. " has no fmt or data chunk")
  assert(format.channels == 2 and format.rate == RATE and format.bits == 32,
         string.format("%s: %d channels at %d Hz, %d bits", path, format.channels, format.rate, format.bits))
  local first = samples.first
  return {
    frames = samples.count // 2,
    at = function(i) return (string.unpack("<f", data, first + 4 * i)) end,
  }
end

local function stems(beat)
  local s = {}
  for k, name in ipairs(STEMS) do s[k] = wav(string.format("%s/render-%d/%s.wav", work, beat, name)) end
  return s
end

local function stored_gains(name)
  local xml = slurp(string.format("%s/%s/%s.ardour", work, name, name))
  local gains = {}
  for k, id in ipairs(GAIN_IDS) do
    local value = xml:match('<Port id="' .. id .. '" value="([^"]+)"')
    gains[k] = f32(assert(tonumber(value), "no stored gain for parameter " .. id))
  end
  return gains
end

local failures = 0
local function check(ok, what)
  print((ok and "ok   " or "FAIL ") .. what)
  if not ok then failures = failures + 1 end
end

-- The Mix at value i (interleaved) of `loop`, at a fade level.
local function mix(loop, gains, i, fade)
  local frame = (i // 2) % loop[1].frames
  local v = 0.0
  for k = 1, 4 do v = f32(v + f32(loop[k].at(2 * frame + i % 2) * f32(gains[k] * fade))) end
  return v
end

-- First value in frames [from, to) that differs from the loop faded in from
-- silence at `fade_from` (or fully faded in when nil); nil when all match.
local function first_difference(out, loop, gains, from, to, fade_from)
  local fade = 1.0
  if fade_from then fade = 0.0 end
  for frame = from, to - 1 do
    if fade_from then fade = math.min(f32(fade + FADE_STEP), 1.0) end
    for side = 0, 1 do
      local i = 2 * frame + side
      if out.at(i) ~= mix(loop, gains, i, fade) then return frame end
    end
  end
  return nil
end

local function exact(out, loop, gains, from, to, fade_from, what)
  local at = first_difference(out, loop, gains, from, to, fade_from)
  check(at == nil, string.format("%s: frames %d to %d exactly%s", what, from, to,
                                 at and (" (differs from frame " .. at .. ")") or ""))
end

do
  local out, loop, gains = wav(work .. "/steady.wav"), stems(2), stored_gains("steady")
  check(out.frames == 20 * RATE, "steady: 20 s exported (" .. out.frames .. " frames)")
  exact(out, loop, gains, 0, out.frames, nil, "steady, beat 2")
end

do
  local out, gains = wav(work .. "/automated.wav"), stored_gains("automated")
  local before, after = stems(21), stems(22)
  local step_at = 10 * RATE
  check(out.frames == 24 * RATE, "automated: 24 s exported (" .. out.frames .. " frames)")
  exact(out, before, gains, 0, step_at, nil, "automated, beat 21")
  exact(out, after, gains, step_at, out.frames, step_at, "automated, beat 22 faded in at 10 s")
end

if failures == 0 then
  print("Ardour export check passed")
else
  print(failures .. " Ardour export checks FAILED")
  os.exit(1)
end
