import Icon from './Icon.jsx';

export default function CheckIcon(props) {
  return <Icon {...props}><path d="M20 6 9 17l-5-5" /></Icon>;
}
