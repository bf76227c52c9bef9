// Ends meter_fake.js's recording, then records a square wave driven past full scale, put in
// place of the microphone: the clip light latches until it is clicked.
const reading = () => ({
  peak: $('input-peak').textContent,
  now: Number($('input-meter').getAttribute('aria-valuenow')),
  holdShown: !$('input-meter-hold').hidden,
  clip: $('clip').classList.contains('lit'),
  marks: [...document.querySelectorAll('.input-mark')].map((m) => m.textContent),
});
$('record').click();
await until(() => document.body.dataset.recorder === '');

const { audioContext } = await import(new URL('js/platform/audio.js', location.href).href);
const { closeInput } = await import(new URL('js/ui/recording.js', location.href).href);
closeInput(); // the level check's input closes, so the next take opens the square wave
const context = await audioContext();
const square = context.createOscillator();
square.type = 'square';
square.frequency.value = 441;
// Driven past full scale, as an overloaded preamp would deliver it.
const drive = context.createGain();
drive.gain.value = 1.5;
const out = context.createMediaStreamDestination();
square.connect(drive);
drive.connect(out);
square.start();
const real = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
navigator.mediaDevices.getUserMedia = async () => out.stream;
$('record').click();
await until(() => document.body.dataset.recorder === 'recording', 20000);
await until(() => $('input-peak').textContent !== '−∞ dBFS', 10000);
await sleep(300);
const loud = reading();
$('record').click();
await until(() => document.body.dataset.recorder === '');
navigator.mediaDevices.getUserMedia = real;
square.stop();
closeInput();
const afterStop = reading();
$('clip').click();
const afterClick = reading();
return { loud, afterStop, afterClick, rate: Number(document.body.dataset.captureRate), meta: $('take-meta').textContent };
