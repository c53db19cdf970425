import { Button, View } from 'react-native';
import { ProfileLink } from '../components/ProfileLink';

export function HomeScreen({ navigation }) {
  return (
    <View>
      <Button title="Details" onPress={() => navigation.navigate('Details', { id: 42 })} />
      <ProfileLink />
    </View>
  );
}
