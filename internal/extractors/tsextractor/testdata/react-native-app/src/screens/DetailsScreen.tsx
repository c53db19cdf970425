import { Button, Text, View } from 'react-native';

export const DetailsScreen = ({ navigation, route }) => {
  return (
    <View>
      <Text>{route.params.id}</Text>
      <Button title="Again" onPress={() => navigation.push('Details', { id: route.params.id + 1 })} />
      <Button title="Home" onPress={() => navigation.navigate('Main', { screen: 'Home' })} />
    </View>
  );
};
