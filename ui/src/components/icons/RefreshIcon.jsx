import Icon from './Icon.jsx';

export default function RefreshIcon(props) {
  return <Icon {...props}><path d="M21 12a9 9 0 1 1-2.6-6.4M21 3v6h-6" /></Icon>;
}
