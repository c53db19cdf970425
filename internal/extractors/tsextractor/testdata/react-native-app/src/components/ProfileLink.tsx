import { Pressable, Text } from 'react-native';
import { useNavigation } from '@react-navigation/native';

export function ProfileLink() {
  const navigation = useNavigation();
  return (
    <Pressable onPress={() => navigation.navigate('Profile')}>
      <Text>Open profile</Text>
    </Pressable>
  );
}
