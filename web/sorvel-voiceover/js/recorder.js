import { audioContext } from './audio.js';

// Microphone capture straight to PCM: the input runs through a script
// processor whose blocks are copied out, so no compressed format or decoder
// stands between the microphone and the take.

const BLOCK = 4096;

export class Recorder {
  constructor({ onLevel } = {}) {
    this.onLevel = onLevel || (() => {});
    this.blocks = [];
    this.frames = 0;
    this.context = null;
    this.stream = null;
  }

  get seconds() {
    return this.context ? this.frames / this.context.sampleRate : 0;
  }

  // Throws the engine's error (NotAllowedError, NotFoundError, ...) unchanged.
  async start() {
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      const error = new Error('getUserMedia fehlt');
      error.name = 'NotSupportedError';
      throw error;
    }
    this.stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
    });
    try {
      this.context = await audioContext();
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

  take(samples) {
    this.blocks.push(new Float32Array(samples));
    this.frames += samples.length;
    let p = 0;
    for (let i = 0; i < samples.length; i++) {
      const v = Math.abs(samples[i]);
      if (v > p) p = v;
    }
    this.onLevel(p);
  }

  release() {
    if (this.processor) this.processor.onaudioprocess = null;
    for (const node of [this.source, this.processor, this.mute]) if (node) node.disconnect();
    if (this.stream) for (const track of this.stream.getTracks()) track.stop();
    this.stream = null;
  }

  // Ends the capture and hands back the take's samples.
  stop() {
    const sampleRate = this.context ? this.context.sampleRate : 48000;
    this.release();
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
