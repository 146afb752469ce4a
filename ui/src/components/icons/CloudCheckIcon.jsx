import Icon from './Icon.jsx';

export default function CloudCheckIcon(props) {
  return (
    <Icon {...props}>
      <path d="M7 18a4.5 4.5 0 0 1-.4-9A6.5 6.5 0 0 1 19 10.5 4 4 0 0 1 18 18H7Z" />
      <path d="m9.5 14 2 2 3.5-3.5" />
    </Icon>
  );
}
