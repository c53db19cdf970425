import { Button } from 'react-native';
import { useNavigation } from '@react-navigation/native';

export function SettingsScreen() {
  const navigation = useNavigation();
  return <Button title="Sign out" onPress={() => navigation.replace('Main')} />;
}
