import Icon from './Icon.jsx';

export default function CrossIcon(props) {
  return <Icon {...props}><path d="M18 6 6 18M6 6l12 12" /></Icon>;
}
