import { audioContext, CAPTURE_RATE } from './audio.js';
import { peak } from '../audio/dsp.js';
import { Resampler } from '../audio/resample.js';

// Microphone capture straight to PCM: the input runs through a script
// processor whose blocks are copied out, so no compressed format or decoder
// stands between the microphone and the take.

const BLOCK = 2048;

export class Recorder {
  // onBlock(samples, peak) sees every captured block, for the meter and the journal.
  constructor({ onBlock } = {}) {
    this.onBlock = onBlock || (() => {});
    this.blocks = [];
    this.frames = 0;
    this.context = null;
    this.stream = null;
    this.sampleRate = 0; // the take's
    this.graphRate = 0; // the audio graph's, at which blocks arrive
    this.converter = null;
    this.device = { id: '', label: '', sampleRate: 0 };
  }

  get seconds() {
    return this.sampleRate ? this.frames / this.sampleRate : 0;
  }

  // deviceId '' opens the system's default input. Throws the engine's error
  // (NotAllowedError, NotFoundError, OverconstrainedError, ...) unchanged.
  async start({ deviceId = '' } = {}) {
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      const error = new Error('getUserMedia fehlt');
      error.name = 'NotSupportedError';
      throw error;
    }
    // The raw signal: a voice-over wants no echo canceller, denoiser or AGC.
    const audio = {
      echoCancellation: false,
      noiseSuppression: false,
      autoGainControl: false,
      sampleRate: { ideal: CAPTURE_RATE },
    };
    if (deviceId) audio.deviceId = { exact: deviceId };
    this.restartTake();
    this.stream = await navigator.mediaDevices.getUserMedia({ audio });
    try {
      const track = this.stream.getAudioTracks()[0];
      const settings = track && track.getSettings ? track.getSettings() : {};
      this.device = { id: settings.deviceId || deviceId, label: (track && track.label) || '', sampleRate: settings.sampleRate || 0 };
      this.context = await audioContext();
      this.setRates(this.context.sampleRate, this.device.sampleRate);
      this.source = this.context.createMediaStreamSource(this.stream);
      this.processor = this.context.createScriptProcessor(BLOCK, 1, 1);
      this.processor.onaudioprocess = (event) => this.take(event.inputBuffer.getChannelData(0));
      // The processor only runs while connected to the output; a muted gain
      // keeps the microphone out of the speakers.
      this.mute = this.context.createGain();
      this.mute.gain.value = 0;
      this.source.connect(this.processor);
      this.processor.connect(this.mute);
      this.mute.connect(this.context.destination);
    } catch (error) {
      this.release();
      throw error;
    }
  }

  // Blocks arrive at graphRate, the output's rate, whatever the microphone
  // delivers. A take keeps the microphone's rate when it is the one asked for
  // (the blocks are converted back to it), and otherwise the graph's own, so
  // nothing is converted for no gain.
  setRates(graphRate, deviceRate) {
    this.graphRate = graphRate;
    this.sampleRate = deviceRate === CAPTURE_RATE ? CAPTURE_RATE : graphRate;
    this.restartTake();
  }

  // Drops what was captured so far; the take begins now.
  restartTake() {
    this.blocks = [];
    this.frames = 0;
    this.converter = this.graphRate && this.graphRate !== this.sampleRate
      ? new Resampler(this.graphRate, this.sampleRate, 1) : null;
  }

  // samples: one block at graphRate. The meter's peak is the block's own; the
  // block handed on is at the take's rate (it may be empty while the
  // converter fills).
  take(samples) {
    const block = this.converter ? this.converter.push([samples])[0] : new Float32Array(samples);
    this.keep(block);
    this.onBlock(block, peak([samples]));
  }

  keep(block) {
    if (!block.length) return;
    this.blocks.push(block);
    this.frames += block.length;
  }

  release() {
    if (this.processor) this.processor.onaudioprocess = null;
    for (const node of [this.source, this.processor, this.mute]) if (node) node.disconnect();
    if (this.stream) for (const track of this.stream.getTracks()) track.stop();
    this.stream = null;
  }

  // Ends the capture and hands back the take's samples.
  stop() {
    const sampleRate = this.sampleRate || CAPTURE_RATE;
    this.release();
    if (this.converter) {
      const tail = this.converter.finish()[0];
      this.keep(tail);
      this.onBlock(tail, 0);
      this.converter = null;
    }
    const pcm = new Float32Array(this.frames);
    let offset = 0;
    for (const block of this.blocks) {
      pcm.set(block, offset);
      offset += block.length;
    }
    this.blocks = [];
    return { channels: [pcm], sampleRate };
  }
}
