// page.js - the page: documents in, their forms out, nothing sent anywhere.
//
// Documents come from the file input, from a drop, or from the address
// (index.html?open=NAME, a file served beside the page). Each is handed to
// the worker (worker.js), which converts one at a time and sends back its
// kind, how sure the header makes it, and its stream, text, page and codes
// as Blobs; the page lists them with links to download each form and shows
// the one being read.
'use strict';

const FORMS = ['stream', 'text', 'html', 'codes'];
const EXTENSIONS = { stream: '.stream', text: '.txt', html: '.html', codes: '.codes' };
const FORM_NAMES = { stream: 'Stream', text: 'Text', html: 'HTML', codes: 'Codes' };
const FORM_WORDS = { stream: 'the stream', text: 'the text', html: 'the HTML page', codes: 'the codes' };
const PHASES = { convert: 'Converting', text: 'Writing its text', html: 'Writing its page', codes: 'Writing its codes' };
const PHASE_ORDER = ['convert', 'text', 'html', 'codes'];
// Larger than these, a form is not shown on the page unless asked for: a
// browser lays out a page of many megabytes slowly, and the download holds it all.
const PAGE_LIMIT = 16 * 1024 * 1024;
const PLAIN_LIMIT = 4 * 1024 * 1024;

const documents = new Map();
let catalogue = null;
let nextId = 1;
let reading = null; // the document shown
let readingForm = 'html';
let showLarge = false;

const $ = (id) => document.getElementById(id);

function sizeInWords(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
}

function announce(message) {
  $('announce').textContent = message;
}

// The file name of a form: the document's name with its extension replaced,
// as `plumar convert -d` names its outputs.
function outputName(name, form) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + EXTENSIONS[form];
}

function element(tag, properties, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, properties);
  for (const c of children) e.append(c);
  return e;
}

function addRow(doc) {
  $('none').hidden = true;
  $('list').hidden = false;
  $('clear').hidden = false;
  const row = element('tr');
  row.dataset.name = doc.name;
  row.dataset.state = 'waiting';
  const name = element('th', { scope: 'row' }, doc.name);
  const kind = element('td');
  const certainty = element('td');
  const progress = element('progress', { max: 100, value: 0 });
  progress.setAttribute('aria-label', `Progress of ${doc.name}`);
  const statusText = element('span', {}, 'Waiting');
  const status = element('td', {}, statusText, progress);
  const downloads = element('td');
  const read = element('td');
  row.append(name, kind, certainty, status, downloads, read);
  $('rows').append(row);
  doc.cells = { row, kind, certainty, status, statusText, progress, downloads, read };
}

function convert(doc) {
  for (const url of Object.values(doc.urls || {})) URL.revokeObjectURL(url);
  doc.urls = null;
  doc.outputs = null;
  const c = doc.cells;
  c.row.dataset.state = 'waiting';
  c.statusText.textContent = 'Waiting';
  c.progress.hidden = false;
  c.progress.value = 0;
  c.downloads.replaceChildren();
  c.read.replaceChildren();
  if (worker === null) {
    c.row.dataset.state = 'failed';
    c.progress.hidden = true;
    c.statusText.textContent = 'Not converted: the converter did not start.';
    return;
  }
  worker.postMessage({
    type: 'convert', id: doc.id, file: doc.file, name: doc.name, codePage: $('code-page').value,
    kind: doc.forcedKind,
  });
}

function addDocument(file, name) {
  const doc = { id: nextId++, file, name: name || file.name, forcedKind: null };
  documents.set(doc.id, doc);
  addRow(doc);
  convert(doc);
}

// A row for something that could not even be read.
function addFailure(name, message) {
  const doc = { id: nextId++, name };
  addRow(doc);
  doc.cells.row.dataset.state = 'failed';
  doc.cells.statusText.textContent = message;
  doc.cells.progress.hidden = true;
  announce(`${name}: ${message}`);
}

// The kind, with a choice of another one to convert the document as.
function kindCell(doc, answer) {
  const id = `kind-${doc.id}`;
  const label = element('label', { htmlFor: id, className: 'hidden-label' }, `Kind of ${doc.name}`);
  const select = element('select', { id });
  catalogue.kinds.forEach((k, i) => {
    select.append(element('option', { value: String(i), selected: i === answer.kind }, k.title));
  });
  select.addEventListener('change', () => {
    doc.forcedKind = Number(select.value) === answer.detected ? null : Number(select.value);
    convert(doc);
  });
  const reason = element('span', { className: 'reason' }, `Taken for ${catalogue.kinds[answer.detected].title}: ${answer.reason}`);
  return [label, select, reason];
}

function done(answer) {
  const doc = documents.get(answer.id);
  if (!doc) return;
  const c = doc.cells;
  c.progress.hidden = true;
  c.kind.replaceChildren(...kindCell(doc, answer));
  c.certainty.textContent = answer.certaintyWords;
  c.row.dataset.certainty = answer.certainty;
  const title = catalogue.kinds[answer.kind].title;
  if (!answer.converted) {
    c.row.dataset.state = 'failed';
    c.statusText.textContent = `Not converted. ${answer.message}`;
    announce(`${doc.name}: not converted. ${answer.message}`);
    if (reading === doc) closeViewer();
    return;
  }
  doc.outputs = answer.outputs;
  doc.urls = {};
  const list = element('ul', { className: 'downloads' });
  for (const form of FORMS) {
    const url = URL.createObjectURL(answer.outputs[form]);
    doc.urls[form] = url;
    const link = element('a', { href: url, download: outputName(doc.name, form) }, FORM_NAMES[form]);
    link.dataset.form = form;
    link.setAttribute('aria-label', `Download ${FORM_WORDS[form]} of ${doc.name} (${sizeInWords(answer.outputs[form].size)})`);
    list.append(element('li', {}, link));
  }
  c.downloads.replaceChildren(list);
  const button = element('button', { type: 'button' }, 'Read');
  button.setAttribute('aria-label', `Read ${doc.name}`);
  button.addEventListener('click', () => openViewer(doc, true));
  c.read.replaceChildren(button);
  c.row.dataset.state = 'converted';
  c.statusText.textContent = `Converted as ${title} (${sizeInWords(answer.size)})`;
  announce(`${doc.name}: converted as ${title}.`);
  if (reading === null || reading === doc) openViewer(doc, false);
}

function progress(message) {
  const doc = documents.get(message.id);
  if (!doc) return;
  const c = doc.cells;
  const phase = PHASE_ORDER.indexOf(message.phase);
  const part = message.total > 0 ? message.done / message.total : 1;
  c.row.dataset.state = 'converting';
  c.statusText.textContent = `${PHASES[message.phase]}…`;
  c.progress.value = Math.round(((phase + part) / PHASE_ORDER.length) * 100);
}

function closeViewer() {
  reading = null;
  $('viewer').hidden = true;
  $('page').removeAttribute('src');
}

function openViewer(doc, moveFocus) {
  reading = doc;
  showLarge = false;
  $('viewer').hidden = false;
  $('viewer-title').textContent = `Reading ${doc.name}`;
  showForm();
  if (moveFocus) $('viewer-title').focus();
}

async function showForm() {
  const doc = reading;
  if (!doc || !doc.outputs) return;
  for (const b of document.querySelectorAll('.forms button')) {
    b.setAttribute('aria-pressed', String(b.dataset.form === readingForm));
  }
  const blob = doc.outputs[readingForm];
  const note = $('viewer-note');
  const page = $('page');
  const plain = $('plain');
  note.hidden = true;
  $('show-anyway').hidden = true;
  if (readingForm === 'html') {
    plain.hidden = true;
    if (blob.size > PAGE_LIMIT && !showLarge) {
      page.hidden = true;
      page.removeAttribute('src');
      note.textContent = `Its page is ${sizeInWords(blob.size)}: download it to open it in a tab of its own, or show it here, which may take a while.`;
      note.hidden = false;
      $('show-anyway').hidden = false;
      return;
    }
    page.hidden = false;
    page.title = `The page of ${doc.name}`;
    if (page.getAttribute('src') !== doc.urls.html) page.src = doc.urls.html;
    return;
  }
  page.hidden = true;
  page.removeAttribute('src');
  plain.hidden = false;
  plain.setAttribute('aria-label', `${readingForm === 'text' ? 'The text' : 'The codes'} of ${doc.name}`);
  const shown = await blob.slice(0, PLAIN_LIMIT).text();
  if (reading !== doc) return;
  plain.textContent = shown;
  if (blob.size > PLAIN_LIMIT) {
    note.textContent = `The first ${sizeInWords(PLAIN_LIMIT)} of ${sizeInWords(blob.size)} are shown; the download holds it all.`;
    note.hidden = false;
  }
}

// Lets go of every document and its forms; one still converting is dropped
// when its answer comes.
function forgetAll() {
  for (const doc of documents.values()) {
    for (const url of Object.values(doc.urls || {})) URL.revokeObjectURL(url);
  }
  documents.clear();
  closeViewer();
  $('rows').replaceChildren();
  $('list').hidden = true;
  $('clear').hidden = true;
  $('none').hidden = false;
  announce('Every document is forgotten.');
  $('files').focus();
}

function openFiles(files) {
  for (const file of files) addDocument(file);
}

// index.html?open=NAME (several times for several): files served beside the
// page. Only this page's own site is asked.
async function openByAddress(name) {
  let url;
  try {
    url = new URL(name, location.href);
  } catch (e) {
    addFailure(name, 'Not opened: this is not a file name.');
    return;
  }
  const shownName = decodeURIComponent(url.pathname.slice(url.pathname.lastIndexOf('/') + 1)) || name;
  if (url.origin !== location.origin) {
    addFailure(name, 'Not opened: only a file served beside this page can be opened by its address.');
    return;
  }
  try {
    const response = await fetch(url);
    if (!response.ok) {
      addFailure(shownName, `Not opened: the server answered ${response.status} ${response.statusText}.`.replace(' .', '.'));
      return;
    }
    const blob = await response.blob();
    addDocument(new File([blob], shownName), shownName);
  } catch (e) {
    addFailure(shownName, `Not opened: ${e.message}.`);
  }
}

function broken(message) {
  announce(message);
  document.body.dataset.ready = 'broken';
}

// A browser starts no worker for a page opened from a file: the page must
// come from a web server, any static one.
let worker = null;
try {
  worker = new Worker('worker.js');
} catch (e) {
  broken(location.protocol === 'file:'
    ? 'The converter cannot start on a page opened as a file: serve this folder with a web server (any static one, such as python3 -m http.server) and open the page from there.'
    : `The converter could not start: ${e.message}`);
}

// A document the worker could not convert at all: no kind to show.
function notConverted(id, message) {
  const doc = documents.get(id);
  if (!doc) return;
  doc.cells.row.dataset.state = 'failed';
  doc.cells.progress.hidden = true;
  doc.cells.statusText.textContent = `Not converted. ${message}`;
  announce(`${doc.name}: not converted. ${message}`);
}

function answer(event) {
  const m = event.data;
  switch (m.type) {
    case 'ready': {
      catalogue = m;
      const select = $('code-page');
      const chosen = select.value;
      select.replaceChildren(...m.codePages.map((p) => element('option', { value: p.name }, `${p.name}: ${p.title}`)));
      if (chosen) select.value = chosen;
      select.disabled = m.codePages.length === 0;
      document.body.dataset.ready = 'true';
      break;
    }
    case 'broken': broken(`The converter could not start: ${m.message}`); break;
    case 'progress': progress(m); break;
    case 'unread': notConverted(m.id, m.message); break;
    case 'done': done(m); break;
    case 'failed': notConverted(m.id, `The converter stopped (${m.message}).`); break;
    default: break;
  }
}

if (worker !== null) {
  worker.onmessage = answer;
  worker.onerror = (event) => broken(`The converter could not start: ${event.message || 'its worker failed'}`);
}

$('files').addEventListener('change', (event) => {
  openFiles(event.target.files);
  event.target.value = '';
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  openFiles(event.dataTransfer.files);
});
// A file dropped beside the box is not opened by the browser in place of the page.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());

for (const b of document.querySelectorAll('.forms button')) {
  b.addEventListener('click', () => {
    readingForm = b.dataset.form;
    showLarge = false;
    showForm();
  });
}
$('clear').addEventListener('click', forgetAll);
$('show-anyway').addEventListener('click', () => {
  showLarge = true;
  showForm();
});

for (const name of new URLSearchParams(location.search).getAll('open')) openByAddress(name);
