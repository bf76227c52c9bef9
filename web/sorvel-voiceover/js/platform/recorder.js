import { audioContext, CAPTURE_RATE } from './audio.js';

// The microphone, opened once and kept open for the level check and the
// takes. Capture runs in an audio worklet (capture-processor.js) that hands
// its blocks through a MessageChannel straight to a worker
// (workers/capture-worker.js); the page's main thread never sees a sample,
// only level reports and the finished take.

const moduleUrl = (path) => new URL(path, import.meta.url).href;

// The take keeps the microphone's rate when it is the one asked for (blocks,
// which arrive at the graph's rate, are converted back to it), and otherwise
// the graph's own, so nothing is converted for no gain.
export function captureRate(graphRate, deviceRate) {
  return deviceRate === CAPTURE_RATE ? CAPTURE_RATE : graphRate;
}

const loadedWorklets = new WeakSet();

export class Recorder {
  // onLevel(report): the worker's level report (see capture-worker.js);
  // onStarted(take, startTime): the take's first audio has arrived;
  // onJournalFailed(message): the rescue journal stopped being written;
  // monitoring: the microphone is heard through the output while open.
  constructor({ onLevel, onStarted, onJournalFailed, monitoring = false } = {}) {
    this.onLevel = onLevel || (() => {});
    this.onStarted = onStarted || (() => {});
    this.onJournalFailed = onJournalFailed || (() => {});
    this.monitoring = Boolean(monitoring);
    this.monitor = null;
    this.stream = null;
    this.context = null;
    this.worker = null;
    this.node = null;
    this.source = null;
    this.sampleRate = 0; // the take's
    this.graphRate = 0;
    this.device = { id: '', label: '', sampleRate: 0 };
    this.inputLatency = null;
    this.openedAt = null; // context time the input was opened at
    this.take = 0; // the running take's number, 0 when none runs
    this.takes = 0;
    this.ending = new Map(); // take -> { resolve, reject }
  }

  get open() {
    return Boolean(this.stream);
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
    this.stream = await navigator.mediaDevices.getUserMedia({ audio });
    try {
      const track = this.stream.getAudioTracks()[0];
      const settings = track && track.getSettings ? track.getSettings() : {};
      this.device = { id: settings.deviceId || deviceId, label: (track && track.label) || '', sampleRate: settings.sampleRate || 0 };
      // Seconds from the microphone to the capture, where the engine says.
      this.inputLatency = Number.isFinite(settings.latency) ? settings.latency : null;
      this.context = await audioContext();
      this.openedAt = this.context.currentTime;
      this.graphRate = this.context.sampleRate;
      this.sampleRate = captureRate(this.graphRate, this.device.sampleRate);
      if (!loadedWorklets.has(this.context)) {
        await this.context.audioWorklet.addModule(moduleUrl('./capture-processor.js'));
        loadedWorklets.add(this.context);
      }
      this.worker = new Worker(moduleUrl('../workers/capture-worker.js'), { type: 'module' });
      this.worker.onmessage = (e) => this.heard(e.data);
      this.worker.onerror = (e) => this.failAll(new Error(e.message || 'Die Aufnahme ist abgestürzt.'));
      this.node = new AudioWorkletNode(this.context, 'sorvel-capture', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        outputChannelCount: [1],
        // The first channel as it comes, never a mix: the engine hands a mono
        // microphone on as two channels that each stand in for a late quantum
        // on their own, and their mix, one quantum out of step, was a comb
        // filter (a 441 Hz tone came out at 0.64 of its level).
        channelCount: 2,
        channelCountMode: 'explicit',
        channelInterpretation: 'discrete',
      });
      const channel = new MessageChannel();
      this.worker.postMessage({ type: 'open', port: channel.port2, graphRate: this.graphRate, sampleRate: this.sampleRate }, [channel.port2]);
      this.node.port.postMessage({ sink: channel.port1 }, [channel.port1]);
      this.source = this.context.createMediaStreamSource(this.stream);
      // The node only runs while connected to the output; a muted gain keeps
      // the microphone out of the speakers.
      this.mute = this.context.createGain();
      this.mute.gain.value = 0;
      this.source.connect(this.node);
      this.node.connect(this.mute);
      this.mute.connect(this.context.destination);
      this.setMonitoring(this.monitoring);
    } catch (error) {
      this.release();
      throw error;
    }
  }

  heard(data) {
    if (data.type === 'level') this.onLevel(data);
    else if (data.type === 'started') this.onStarted(data.take, data.startTime);
    else if (data.type === 'journal-failed') this.onJournalFailed(data.message);
    else if (data.type === 'take' || data.type === 'failed') {
      const waiter = this.ending.get(data.take);
      if (!waiter) return;
      this.ending.delete(data.take);
      if (data.type === 'take') waiter.resolve(data);
      else waiter.reject(new Error(data.message));
    }
  }

  failAll(error) {
    for (const waiter of this.ending.values()) waiter.reject(error);
    this.ending.clear();
  }

  // Starts a take now. meta: journal it under this description (null: no
  // journal); samples: hand the take back as samples instead of stored audio;
  // stream: a channel count, to have the worker write it to the store as it
  // comes and hand back its pieces, or with asTake store it as a take of its
  // own (named when it stops); sampleRate: keep it at this rate (the input's
  // when left out), converted in the worker as it arrives.
  startTake({ meta = null, samples = false, stream = 0, asTake = false, sampleRate = this.sampleRate } = {}) {
    this.take = ++this.takes;
    this.asTake = asTake;
    this.worker.postMessage({ type: 'take', take: this.take, meta, samples, stream, asTake, sampleRate });
    this.node.port.postMessage({ take: this.take });
    return this.take;
  }

  // Ends the running take. Resolves to { channels } when samples were asked
  // for, { pieces } when it was written as a stream, or { record } (the
  // stored take, named `name`; none with discard) for asTake, with
  // sampleRate, peak and frames; frames 0 means nothing arrived or was kept.
  stopTake({ name = '', discard = false } = {}) {
    const take = this.take;
    if (!take) return Promise.reject(new Error('Es läuft keine Aufnahme.'));
    this.take = 0;
    const done = new Promise((resolve, reject) => this.ending.set(take, { resolve, reject }));
    if (this.asTake) this.worker.postMessage({ type: 'verdict', take, name, discard });
    this.node.port.postMessage({ stop: take });
    return done;
  }

  // Routes the microphone to the output (the narrator hears themself) or
  // takes it off again; off means not connected at all.
  setMonitoring(on) {
    this.monitoring = Boolean(on);
    if (!this.monitoring && this.monitor) {
      if (this.source) this.source.disconnect(this.monitor);
      this.monitor.disconnect();
      this.monitor = null;
    }
    if (this.monitoring && !this.monitor && this.source && this.context) {
      // The first channel only, on both speakers, as the capture takes it:
      // the engine's two channels of one microphone may lie a quantum apart.
      this.monitor = new GainNode(this.context, { channelCount: 1, channelCountMode: 'explicit', channelInterpretation: 'discrete' });
      this.source.connect(this.monitor);
      this.monitor.connect(this.context.destination);
    }
  }

  // Seconds from the graph to the speakers, where the engine says (it may
  // change while the context runs, so it is read when asked).
  get outputLatency() {
    const c = this.context;
    if (!c) return null;
    const parts = [c.baseLatency, c.outputLatency].filter(Number.isFinite);
    return parts.length ? parts.reduce((a, b) => a + b, 0) : null;
  }

  // Whether the microphone reaches the output now.
  get monitored() {
    return Boolean(this.monitor);
  }

  resetClip() {
    if (this.worker) this.worker.postMessage({ type: 'reset-clip' });
  }

  // Closes the microphone. A take still running is lost: stop it first.
  release() {
    for (const node of [this.source, this.node, this.mute, this.monitor]) if (node) node.disconnect();
    if (this.stream) for (const track of this.stream.getTracks()) track.stop();
    if (this.worker) this.worker.terminate();
    this.failAll(new Error('Das Mikrofon wurde geschlossen.'));
    this.stream = null;
    this.worker = null;
    this.node = null;
    this.source = null;
    this.mute = null;
    this.monitor = null;
    this.take = 0;
  }
}
