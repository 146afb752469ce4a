import StepBar from './components/StepBar.jsx';
import StatusHome from './status/StatusHome.jsx';
import LinkCodeStep from './wizard/LinkCodeStep.jsx';
import PrinterStep from './wizard/PrinterStep.jsx';
import ProgramStep from './wizard/ProgramStep.jsx';
import TestTicketStep from './wizard/TestTicketStep.jsx';

// The step bar and the screen of the current step, as the window shows them inside the shell and
// as the demonstration frames them. Each step starts afresh whenever it is shown.
// `demo` carries the demonstration's own inputs; inside the shell it is left out.
export default function FlowScreen({ flow, dispatch, notice, incidents, onLinked, onLink, demo }) {
  const { step, shell } = flow;
  return (
    <>
      {step !== 'ready' && <StepBar step={step} />}
      <div className="p-6">{stepScreen()}</div>
    </>
  );

  function stepScreen() {
    switch (step) {
      case 'code':
        return (
          <LinkCodeStep
            key="code"
            notice={notice}
            onLinked={onLinked}
            onSkip={shell ? () => dispatch({ type: 'skipCode' }) : undefined}
          />
        );
      case 'pos':
        return (
          <ProgramStep
            key="pos"
            initial={flow.program}
            onDone={(program, method) => dispatch({ type: 'programDone', program, method })}
          />
        );
      case 'printer':
        return (
          <PrinterStep
            key="printer"
            onBack={() => dispatch({ type: 'back' })}
            onDone={(printer) => dispatch({ type: 'printerDone', printer })}
            onSkip={shell ? () => dispatch({ type: 'printerSkip' }) : undefined}
          />
        );
      case 'test':
        return (
          <TestTicketStep
            key="test"
            printer={flow.printer}
            // The demonstration's tablet is always that of "Caja 1", however it was paired.
            register={shell ? (flow.link?.linked ? flow.link.register : null) : 'Caja 1'}
            onBack={() => dispatch({ type: 'back' })}
            onDone={() => dispatch({ type: 'testDone' })}
            onPrint={demo?.onPrint}
          />
        );
      default:
        return (
          <StatusHome
            key="ready"
            program={flow.program}
            method={flow.method}
            printer={flow.printer}
            layout={flow.layout}
            link={flow.link}
            incidents={incidents}
            onLink={onLink}
            onLayout={(layout) => dispatch({ type: 'layout', layout })}
            onChange={(to) => dispatch({ type: 'change', step: to })}
            online={demo ? demo.online : true}
            tickets={demo?.tickets ?? []}
            failing={demo?.failing ?? []}
            onDisconnect={demo?.onDisconnect}
          />
        );
    }
  }
}
