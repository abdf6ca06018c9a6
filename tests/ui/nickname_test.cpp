#include "ui/model/nickname.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::launcher {
namespace {

// The servers take "Name_Surname" in Latin or Cyrillic letters; each wrong
// nickname is told what is wrong with it.
TEST(NicknameRule, AcceptsNameUnderscoreSurnameAndSaysWhatIsWrong) {
  struct Case {
    std::string nickname;
    std::string problem;  // "" when accepted
  };
  const std::string example = "например Pavel_Zorin";
  const std::vector<Case> cases = {
      {"Pavel_Zorin", ""},
      {"Павел_Зорин", ""},
      {"Фёдор_Ёлкин", ""},
      {"Ivan_Petrov2", ""},
      {"a_b", ""},
      {"Abcdefghi_Jklmnopqrs", ""},  // 20 characters
      {"Абвгдеёжз_Ийклмнопр", ""},   // 20 characters, 2 bytes each
      {"", ""},                       // Play asks for one by itself
      {"Иван Петров!", "В нике не должно быть пробелов: имя и фамилию разделяет _, " + example},
      {"Ivan_Petrov!", "Символ «!» нельзя: в нике только буквы, цифры и один знак _"},
      {"Ivan-Petrov", "Символ «-» нельзя: в нике только буквы, цифры и один знак _"},
      {"Ivan_Petrov😀", "Символ «😀» нельзя: в нике только буквы, цифры и один знак _"},
      {"Ivan_Pétrov", "Символ «é» нельзя: в нике только буквы, цифры и один знак _"},
      {"Ivan\tPetrov", "В нике есть недопустимый символ: только буквы, цифры и один знак _"},
      {"Ivan_Pe\xC3", "В нике есть недопустимый символ: только буквы, цифры и один знак _"},
      {"Ivan_\xE2\x80\x8BPetrov", "В нике есть недопустимый символ: только буквы, цифры и один знак _"},
      {"Abcdefghij_Klmnopqrst", "Ник длиннее 20 символов"},
      {"IvanPetrov", "Добавьте фамилию через _, " + example},
      {"Ivan__Petrov", "В нике только один знак _ — между именем и фамилией"},
      {"Ivan_Petrov_Jr", "В нике только один знак _ — между именем и фамилией"},
      {"_Petrov", "Нужны и имя, и фамилия по обе стороны от _, " + example},
      {"Ivan_", "Нужны и имя, и фамилия по обе стороны от _, " + example},
      {"2Pac_Shakur", "Имя и фамилия начинаются с буквы"},
      {"Ivan_3", "Имя и фамилия начинаются с буквы"},
      // A Cyrillic "о" typed into a Latin name looks the same but is not.
      {"Ivan_Petr\xD0\xBEv", "В нике смешаны русские и латинские буквы — наберите его в одной раскладке"},
      {"Иван_Smith", "В нике смешаны русские и латинские буквы — наберите его в одной раскладке"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nickname_problem(c.nickname), c.problem) << c.nickname;
  }
}

}  // namespace
}  // namespace zelvo::launcher
