import { useEffect, useRef, useState } from 'react';
import Pill from '../components/Pill.jsx';
import CrossIcon from '../components/icons/CrossIcon.jsx';
import TabletIcon from '../components/icons/TabletIcon.jsx';
import { formatMoney } from '../lib/formats.js';
import RatingFace from './RatingFace.jsx';
import { nextSelection, pollDefinition, ratingQuestion, ticketTotal } from './scenario.js';

const autoPollMs = 5000;
const thanksMs = 2500;
const sky = 'bg-[#5fb3e4]';

// The screen of the customer's tablet: the sale while it is marked, then the poll, the rating and
// the thanks. `connected` says whether a register is paired with it.
export default function TabletPreview({ connected, online, queued, ticket, onRated, onDone }) {
  // Outlives each sale: successive polls ask the questions in turn.
  const [questionIndex, setQuestionIndex] = useState(0);
  return (
    <div className="rounded-[36px] bg-slate-900 p-3 shadow-xl">
      <div role="region" aria-label="Tablet del cliente" className="overflow-hidden rounded-[26px] bg-canvas text-ink">
        <header className={`flex items-center gap-3 ${sky} px-4 py-3 text-white`}>
          <span className="flex size-9 shrink-0 items-center justify-center rounded-xl bg-white/20 text-[13px] font-bold">
            D
          </span>
          <span className="min-w-0">
            <span className="block text-[15px] leading-tight font-bold">Demo</span>
            <span className="block text-[11px] opacity-80">Caja 1 · Tienda principal</span>
          </span>
          <span className="ml-auto flex flex-wrap items-center justify-end gap-1.5">
            {!online && <Pill tone="amber">Sin internet{queued > 0 ? ` · ${queued} por enviar` : ''}</Pill>}
            {connected && (
              <span className="rounded-full bg-white/20 px-2 py-0.5 text-[11px] font-semibold">
                POS conectado · WiFi
              </span>
            )}
          </span>
          <span
            aria-hidden="true"
            className="flex size-8 shrink-0 items-center justify-center rounded-full bg-white/20 text-sm"
          >
            ⚙
          </span>
        </header>
        <div className="flex min-h-[460px] flex-col items-center justify-center p-6 text-center">
          {ticket ? (
            <TicketScreens
              ticket={ticket}
              online={online}
              questionIndex={questionIndex}
              onRated={onRated}
              onDone={() => {
                setQuestionIndex((i) => i + 1);
                onDone?.();
              }}
            />
          ) : (
            <Idle connected={connected} />
          )}
        </div>
      </div>
    </div>
  );
}

function Idle({ connected }) {
  const Glyph = connected ? TabletIcon : CrossIcon;
  return (
    <>
      <span className="flex size-14 items-center justify-center rounded-2xl bg-faint text-muted">
        <Glyph className="size-7" />
      </span>
      <h3 className="mt-4 text-lg font-semibold">{connected ? '¡Bienvenido!' : 'Encuesta de siempre'}</h3>
      <p className="mt-1 max-w-[22rem] text-[13px] text-muted">
        {connected
          ? 'Aquí verás tu compra mientras la marcamos y, al pagar, te pedimos tu opinión.'
          : 'Sin POS conectado, la tablet funciona igual que hoy (las preguntas siempre a la vista).'}
      </p>
    </>
  );
}

function TicketScreens({ ticket, online, questionIndex, onRated, onDone }) {
  const folio = ticket.folio ?? null;
  const [view, setView] = useState({ folio, screen: 'bill', selection: [] });
  const done = useRef(onDone);
  useEffect(() => {
    done.current = onDone;
  });

  // A different sale (or the same one getting its folio) starts over on the bill.
  let current = view;
  if (view.folio !== folio) {
    current = { folio, screen: 'bill', selection: [] };
    setView(current);
  }
  const { screen } = current;
  const open = (next) => setView((v) => ({ ...v, screen: next }));

  useEffect(() => {
    if (screen !== 'bill' || folio === null) return undefined;
    const timer = setTimeout(
      () => setView((v) => (v.screen === 'bill' ? { ...v, screen: 'question' } : v)),
      autoPollMs,
    );
    return () => clearTimeout(timer);
  }, [screen, folio]);

  useEffect(() => {
    if (screen !== 'thanks') return undefined;
    const timer = setTimeout(() => done.current(), thanksMs);
    return () => clearTimeout(timer);
  }, [screen, folio]);

  if (screen === 'question') {
    const question = pollDefinition.questions[questionIndex % pollDefinition.questions.length];
    return (
      <div className="w-full max-w-[36rem] animate-scale-in">
        <h3 className="text-xl font-bold">{question.title}</h3>
        <p className="mt-1 text-[13px] text-muted">{question.help}</p>
        <div className="mt-5 grid grid-cols-2 gap-2 sm:grid-cols-3">
          {question.options.map((option) => {
            const chosen = current.selection.includes(option);
            return (
              <button
                key={option}
                type="button"
                aria-pressed={chosen}
                onClick={() => setView((v) => ({ ...v, selection: nextSelection(v.selection, option, question) }))}
                className={`rounded-xl px-3 py-3 text-[13px] font-medium transition ${
                  chosen ? `${sky} text-white` : 'bg-surface ring-1 ring-line'
                }`}
              >
                {option}
              </button>
            );
          })}
        </div>
        <button
          type="button"
          onClick={() => open('rating')}
          className={`mt-6 h-11 rounded-full ${sky} px-8 text-sm font-semibold text-white`}
        >
          Siguiente
        </button>
      </div>
    );
  }

  if (screen === 'rating') {
    return (
      <div className="animate-scale-in">
        <h3 className="text-xl font-bold">{ratingQuestion.title}</h3>
        <p className="mt-1 text-[13px] text-muted">{ratingQuestion.help}</p>
        <div className="mt-6 flex justify-center gap-6">
          {ratingQuestion.options.map((option) => (
            <button
              key={option.value}
              type="button"
              onClick={() => {
                onRated?.(option.value);
                open('thanks');
              }}
              className="flex flex-col items-center gap-2 rounded-2xl p-1 transition active:scale-95"
            >
              <RatingFace value={option.value} size={80} />
              <span className="text-[13px] text-muted">{option.label}</span>
            </button>
          ))}
        </div>
      </div>
    );
  }

  if (screen === 'thanks') {
    const total = formatMoney(ticketTotal(ticket));
    return (
      <div className="animate-scale-in">
        <h3 className="text-2xl font-bold">¡Gracias por tu opinión!</h3>
        <p className="mt-2 text-sm text-muted">
          {ticket.test
            ? 'Así lo verán tus clientes.'
            : `Se guarda con el folio ${folio} y el total de ${total}${
                online ? '.' : ' en la tablet y se manda cuando vuelva el internet.'
              }`}
        </p>
      </div>
    );
  }

  return <Bill ticket={ticket} onOpinion={() => open('question')} />;
}

function Bill({ ticket, onOpinion }) {
  const marking = ticket.folio === null || ticket.folio === undefined;
  const items = ticket.items ?? [];
  return (
    <div className="flex w-full flex-col items-center">
      <div className="w-full max-w-[28rem] rounded-2xl bg-surface p-5 text-left shadow-sm ring-1 ring-line">
        <h3 className="flex items-center text-sm font-semibold">
          {marking ? (
            <>
              <span aria-hidden="true" className="mr-2 size-2 animate-pulse rounded-full bg-emerald-500" />
              {' Tu compra · marcando…'}
            </>
          ) : ticket.test ? (
            `Ticket de prueba · Folio ${ticket.folio}`
          ) : (
            `Tu compra · Folio ${ticket.folio}`
          )}
        </h3>
        <ul className="mt-3 space-y-1.5 text-sm">
          {items.map((item, index) => (
            // Lines only ever get added at the end, so each keeps its place and fades in once.
            <li key={index} className="flex animate-fade-in justify-between gap-3">
              <span>
                {item.qty} × {item.name}
              </span>
              <span className="text-muted">{formatMoney(item.qty * item.price)}</span>
            </li>
          ))}
          {marking && items.length === 0 && <li className="text-muted">Esperando el primer producto…</li>}
        </ul>
        <p className="mt-3 flex justify-between border-t border-line pt-3 text-xl font-bold">
          <span>{marking ? 'Llevas' : 'Total'}</span>
          <span>{formatMoney(ticketTotal(ticket))}</span>
        </p>
      </div>
      {!marking && (
        <div className="mt-5 flex animate-scale-in flex-col items-center gap-3">
          <p className="text-base font-semibold">¡Gracias por tu compra!</p>
          <button type="button" onClick={onOpinion} className="btn-soft h-10 px-5 text-[13px]">
            Dar mi opinión
          </button>
        </div>
      )}
    </div>
  );
}
