import { Component, type ReactNode } from 'react';
import { ErrorAlert } from '../../kit';

interface Props {
  /** A new value (a new graph) gives the map another try. */
  resetKey: unknown;
  children: ReactNode;
}

interface State {
  failedFor: unknown;
  failed: boolean;
}

/** Whatever goes wrong while drawing the map stays inside the map's own area. */
export class MapErrorBoundary extends Component<Props, State> {
  state: State = { failed: false, failedFor: undefined };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (state.failed && state.failedFor !== undefined && state.failedFor !== props.resetKey) return { failed: false, failedFor: undefined };
    return null;
  }

  componentDidCatch(error: unknown): void {
    this.setState({ failedFor: this.props.resetKey });
    console.error('Knowledge map:', error instanceof Error ? error.message : error);
  }

  render() {
    if (this.state.failed) return <ErrorAlert title="Map not available" description="Something went wrong." />;
    return this.props.children;
  }
}
