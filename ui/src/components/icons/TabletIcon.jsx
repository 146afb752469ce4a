import Icon from './Icon.jsx';

export default function TabletIcon(props) {
  return (
    <Icon {...props}>
      <rect x="4" y="2" width="16" height="20" rx="2" />
      <path d="M11 18h2" />
    </Icon>
  );
}
